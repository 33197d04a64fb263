// The command-line and the desktop program on a PostgreSQL server database,
// each in a process of its own beside the simulated receiver, against one
// throwaway server.

#include "tests/support/pgserver.h"
#include "tests/support/programrun.h"
#include "tests/support/simprocess.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kSampleLog = QStringLiteral(ZQ_SOURCE_DIR "/sim/sample.log");

using Run = testrun::Result;

Run cli(const QStringList& arguments, const QProcessEnvironment& env = {})
{
    return testrun::Run(arguments, {.env = env});
}

// The desktop program (see listwatch.cpp) on one database.
class Desktop
{
public:
    Desktop(const QString& location, const QProcessEnvironment& env = {})
    {
        QProcessEnvironment all = env.isEmpty() ? QProcessEnvironment::systemEnvironment() : env;
        all.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(all);
        m_process.start(QStringLiteral(ZQ_LISTWATCH), {location});
    }
    ~Desktop()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // The next row count the list was updated to, -1 when none came in time.
    qint64 NextCount(int milliseconds)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning &&
               !deadline.hasExpired())
            m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return line.startsWith(QLatin1String("rows ")) ? line.mid(5).toLongLong() : -1;
    }
    QString Messages() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
};

// Two users of one number with overlapping periods: two rows per event.
void addUsers(const QString& db)
{
    for (const char* name : {"Bob", "Alice"})
        QCOMPARE(cli({"users", "add", db, name, "11", "2000-01-01 00:00"}).exitCode, 0);
}

// The same users and events in any database, as statements of the program's
// dialect: more events than the list reads before sorting the rest, names
// held by several users, events of nobody, buttons missing or odd.
QStringList sameRows(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    QStringList statements{
        QStringLiteral("INSERT INTO USERS (NAME, USER_NO, DATE_START, DATE_STOP) VALUES "
                       "('%1', 1, '2000-01-01 00:00:00', '2100-01-01 00:00:00'), "
                       "('Alice', 2, '2000-01-01 00:00:00', '2100-01-01 00:00:00'), "
                       "('Bob', 2, '2020-06-01 00:00:00', '2100-01-01 00:00:00'), "
                       "(NULL, 4, '2000-01-01 00:00:00', '2100-01-01 00:00:00')")
            .arg(quoted)};
    QString events = QStringLiteral("INSERT INTO EVENTS (TIMER, DATE, USER_NO, BUTTON) VALUES ");
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    for (int i = 0; i < 5000; ++i) {
        const QString button = i % 4 == 0   ? QStringLiteral("NULL")
                               : i % 9 == 0 ? QStringLiteral("'=1+2'")
                                            : QStringLiteral("'%1'").arg(i % 3);
        events += QStringLiteral("%1(%2, '%3', %4, %5)")
                      .arg(i ? QStringLiteral(", ") : QString())
                      .arg(i * 7919)
                      .arg(start.addSecs(qint64(i) * 7200 + i % 60)
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                      .arg(i % 5)
                      .arg(button);
    }
    return statements << events;
}

QString withPassword(QString uri, const QString& password)
{
    return uri.replace(QLatin1String(testpg::kPasswordRole) + QLatin1Char('@'),
                       QLatin1String(testpg::kPasswordRole) + QLatin1Char(':') + password +
                           QLatin1Char('@'));
}

} // namespace

class TestLinkServer : public QObject
{
    Q_OBJECT

    testpg::Server& m_pg = testpg::Server::Instance();

    QString newServerDatabase(const QString& user = QStringLiteral("postgres"))
    {
        const QString uri = m_pg.Uri(m_pg.CreateDatabase(), user);
        const Run r = cli({"new", uri});
        return r.exitCode == 0 ? uri : QString();
    }

    QString m_db; // with the tables, readable by everyone, writable by postgres only

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_pg.IsRunning(), qPrintable(m_pg.Error()));
        m_db = m_pg.CreateDatabase();
        QCOMPARE(cli({"new", m_pg.Uri(m_db)}).exitCode, 0);
        QCOMPARE(m_pg.Exec(m_db, {"CREATE ROLE zq_reader LOGIN", "CREATE ROLE zq_blind LOGIN",
                                  "GRANT SELECT ON EVENTS, USERS TO zq_reader, zq_secret",
                                  "GRANT SELECT, INSERT ON EVENTS TO zq_blind",
                                  "GRANT INSERT ON USERS TO zq_blind"}),
                 QString());
    }

    void serverListMatchesTheFileList()
    {
        // A download dates its events by the clock when it runs, so two
        // downloads of the same log may differ by a second: the server's is
        // read between two into files, and matches one of them.
        QTemporaryDir dir;
        const QStringList dbs{dir.filePath(QStringLiteral("before.db")),
                              m_pg.Uri(m_pg.CreateDatabase()),
                              dir.filePath(QStringLiteral("after.db"))};
        for (const QString& db : dbs) {
            const Run made = cli({"new", db});
            QCOMPARE(made.exitCode, 0);
            QVERIFY2(made.out.startsWith("A new database has been created:  "),
                     qPrintable(made.out + made.err));
            addUsers(db);
        }
        SimProcess sim;
        QVERIFY(sim.Start({QStringLiteral("--log"), kSampleLog, "--pace", "0"}));
        for (const QString& db : dbs) {
            const Run read = cli({"read", db, "--port", sim.PortPath()});
            QCOMPARE(read.out, QStringLiteral("Number of read events:  40\n"));
            QCOMPARE(read.exitCode, 0);
        }
        QStringList lists;
        for (const QString& db : dbs) {
            const Run list = cli({"list", db});
            QCOMPARE(list.exitCode, 0);
            QCOMPARE(list.out.count(QLatin1Char('\n')), 40 + 6);
            lists << list.out;
        }
        if (lists.at(1) != lists.at(2))
            QCOMPARE(lists.at(1), lists.at(0));
    }

    void listsShowAnotherProgramsDownload()
    {
        const QString uri = newServerDatabase();
        QVERIFY(!uri.isEmpty());
        Desktop first(uri), second(uri);
        QCOMPARE(first.NextCount(30000), 0);
        QCOMPARE(second.NextCount(30000), 0);

        SimProcess sim;
        QVERIFY(sim.Start({QStringLiteral("--log"), kSampleLog, "--pace", "0"}));
        QCOMPARE(cli({"read", uri, "--port", sim.PortPath()}).exitCode, 0);
        // Told by the server, not found by looking (nothing polls); the time
        // is for a busy machine.
        QCOMPARE(first.NextCount(10000), 40);
        QCOMPARE(second.NextCount(10000), 40);
    }

    void failuresSayWhyAndStoreNothing_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("password"); // in PGPASSWORD
        QTest::addColumn<QString>("error");
        const QString secret = m_pg.Uri(m_db, QLatin1String(testpg::kPasswordRole));
        QTest::newRow("server down") << QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2")
                                            .arg(testpg::FreePort())
                                            .arg(m_db)
                                     << QString() << "Connection refused";
        QTest::newRow("wrong password")
            << withPassword(secret, "wrong-Pw") << QString() << "password authentication failed";
        QTest::newRow("wrong password given by the environment")
            << secret << "wrong-Pw"
            << "password authentication failed";
        QTest::newRow("no password") << secret << QString() << "password";
        QTest::newRow("missing database")
            << m_pg.Uri(QStringLiteral("zq_missing")) << QString() << "zq_missing";
        QTest::newRow("read-only role")
            << m_pg.Uri(m_db, "zq_reader") << QString() << "Can't add events to the database\n";
        // It sees the columns of USERS, and could store events: told at the
        // opening, nothing stored.
        QTest::newRow("role that may add users but not read them")
            << m_pg.Uri(m_db, "zq_blind") << QString() << "permission denied for table USERS";
        QTest::newRow("password of the environment, read-only")
            << secret << testpg::kPassword << "Can't add events to the database\n";
        QTest::newRow("password in the location, read-only")
            << withPassword(secret, testpg::kPassword) << QString()
            << "Can't add events to the database\n";
        QTest::newRow("port out of range")
            << withPassword(secret, testpg::kPassword)
                   .replace(QString::number(m_pg.Port()), "99999")
            << QString() << "\"postgresql://zq_secret@127.0.0.1:99999/" + m_db + "\" is not";
        QTest::newRow("no database named") << QStringLiteral("postgresql://127.0.0.1") << QString()
                                           << "\"postgresql://127.0.0.1\" names no database";
    }

    void failuresSayWhyAndStoreNothing()
    {
        QFETCH(QString, location);
        QFETCH(QString, password);
        QFETCH(QString, error);
        SimProcess sim;
        QVERIFY(sim.Start({QStringLiteral("--log"), kSampleLog, "--pace", "0"}));
        QTemporaryDir config;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.remove(QStringLiteral("PGPASSWORD"));
        if (!password.isEmpty())
            env.insert(QStringLiteral("PGPASSWORD"), password);

        const Run r = cli({"read", location, "--port", sim.PortPath()}, env);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(m_pg.Scalar(m_db, "SELECT count(*) FROM EVENTS").toInt(), 0);

        // The desktop program tells the same, and keeps no password.
        Desktop desktop(location, env);
        // Where it asks for a password, no count comes.
        const bool opened = desktop.NextCount(5000) >= 0;
        const QString shown = desktop.Messages();
        QFile settings(config.filePath(QStringLiteral("Korvo/Zq6.conf")));
        const QByteArray kept = settings.open(QIODevice::ReadOnly) ? settings.readAll() : "";
        QCOMPARE(kept.contains(m_db.toUtf8()), opened);
        for (const QString& secret :
             {QString::fromLatin1(testpg::kPassword), QStringLiteral("wrong-Pw")}) {
            QVERIFY2(!r.err.contains(secret), qPrintable(r.err));
            QVERIFY2(!shown.contains(secret), qPrintable(shown));
            QVERIFY2(!kept.contains(secret.toUtf8()), kept.constData());
        }
    }

    void passwordsAreNeverShown_data()
    {
        QTest::addColumn<QString>("location"); // PORT: the server's, then a closed one
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<bool>("desktop"); // also opened by the desktop program
        const QString server = QStringLiteral("postgresql://zq_secret%1@127.0.0.1:PORT/") + m_db;
        const QStringList real{testpg::kPassword};
        QTest::newRow("user information") << server.arg(":s3cret-Pw") << real << true;
        QTest::newRow("percent-encoded")
            << server.arg(":s3cret%2DPw") << QStringList{"s3cret-Pw", "s3cret%2DPw"} << true;
        QTest::newRow("parameter") << server.arg("") + "?password=s3cret-Pw" << real << true;
        QTest::newRow("parameter in capitals")
            << server.arg("") + "?PassWord=s3cret-Pw" << real << true;
        QTest::newRow("encoded name") << server.arg("") + "?pass%77ord=s3cret-Pw" << real << false;
        QTest::newRow("encoded '='") << server.arg("") + "?password%3Ds3cret-Pw" << real << false;
        QTest::newRow("another's password") << server.arg(":s3cret-Pw") + "?sslpassword=key-Pw3"
                                            << QStringList{"s3cret-Pw", "key-Pw3"} << false;
        QTest::newRow("'@' in it")
            << server.arg(":SEC@RET3") << QStringList{"SEC", "RET3"} << false;
        QTest::newRow("'/' and '?' in it")
            << server.arg(":pa/ss?RET4") << QStringList{"pa/ss", "RET4"} << false;
        QTest::newRow("no database")
            << "postgresql://zq_secret:s3cret-Pw@127.0.0.1:PORT/" << real << false;
        QTest::newRow("no database, parameter")
            << "postgresql://zq_secret@127.0.0.1:PORT/?password=s3cret-Pw" << real << false;
        QTest::newRow("port out of range")
            << "postgresql://zq_secret:s3cret-Pw@127.0.0.1:99999/db" << real << false;
        // Spaces and quotes, which no address holds: no part of it shows.
        QTest::newRow("space in it")
            << server.arg(":SEC RET5") << QStringList{"SEC", "RET5"} << false;
        QTest::newRow("parameter, space in it")
            << server.arg("") + "?password=SEC RET8&sslmode=disable" << QStringList{"SEC", "RET8"}
            << false;
        QTest::newRow("ODBC PWD") << "odbc:DSN=ZQ;UID=a;PWD=odbc-Pw1;" << QStringList{"odbc-Pw1"}
                                  << true;
        QTest::newRow("ODBC PWD, space in it")
            << "odbc:DSN=ZQ;PWD=Odb7 Pw9;UID=a" << QStringList{"Odb7", "Pw9"} << false;
        QTest::newRow("ODBC Password in braces")
            << "odbc:/nowhere/x.db;Password={od;bc}}Pw2}" << QStringList{"od;bc", "Pw2"} << true;
    }

    void passwordsAreNeverShown()
    {
        QFETCH(QString, location);
        QFETCH(QStringList, secrets);
        QFETCH(bool, desktop);
        QTemporaryDir config;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.remove(QStringLiteral("PGPASSWORD"));
        for (const int port : {m_pg.Port(), testpg::FreePort()}) {
            const QString where = QString(location).replace("PORT", QString::number(port));
            QString printed;
            for (const QStringList& args :
                 {QStringList{"read", where, "--log-line", "--port", "/nonexistent"},
                  {"read", where, "--port", "/nonexistent"},
                  {"list", where},
                  {"export", where},
                  {"new", where},
                  {"users", "list", where},
                  {"users", "export", where},
                  {"users", "add", where, "Anna", "3", "2024-01-01 00:00"}}) {
                const Run r = cli(args, env);
                printed += r.out + r.err;
            }
            QString shown;
            QByteArray kept;
            if (desktop && port == m_pg.Port()) {
                Desktop window(where, env);
                const bool opened = window.NextCount(5000) >= 0;
                shown = window.Messages();
                // A server database it opens (titled and kept); an ODBC source it cannot.
                QCOMPARE(opened, where.startsWith("postgresql"));
                QVERIFY2(shown.contains("title ") == opened, qPrintable(shown));
                QFile settings(config.filePath(QStringLiteral("Korvo/Zq6.conf")));
                kept = settings.open(QIODevice::ReadOnly) ? settings.readAll() : "";
                QCOMPARE(kept.contains(m_db.toUtf8()), opened);
            }
            for (const QString& secret : secrets) {
                QVERIFY2(!printed.contains(secret), qPrintable(printed));
                QVERIFY2(!shown.contains(secret), qPrintable(shown));
                QVERIFY2(!kept.contains(secret.toUtf8()), kept.constData());
            }
        }
    }

    // A server database lists and exports the same bytes as a file with the
    // same rows.
    void serverRowsMatchTheFileRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("command");
        const QStringList list{"list"};
        const QStringList csv{"export"};
        QTest::newRow("quotes, commas") << QStringLiteral("O'Brien, \"Jr.\"") << csv;
        QTest::newRow("line breaks") << QStringLiteral("two\nlines\tand\\") << list;
        QTest::newRow("line breaks, export") << QStringLiteral("two\r\nlines") << csv;
        QTest::newRow("non-ASCII") << QStringLiteral("Łucja Wójcik 山田 😀") << list;
        QTest::newRow("one user, some days")
            << QStringLiteral("Zoë")
            << QStringList{"export", "--user", "2", "--from", "2020-05-20", "--to", "2020-06-10"};
    }

    void serverRowsMatchTheFileRows()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, command);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("same.db"));
        QCOMPARE(cli({"new", file}).exitCode, 0);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "same");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            for (const QString& statement : sameRows(name)) {
                QSqlQuery q(db);
                QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("same"));
        const QString server = m_pg.CreateDatabase();
        QCOMPARE(cli({"new", m_pg.Uri(server)}).exitCode, 0);
        QCOMPARE(m_pg.Exec(server, sameRows(name)), QString());

        const Run fromFile = cli(QStringList(command) << file);
        const Run fromServer = cli(QStringList(command) << m_pg.Uri(server));
        QCOMPARE(fromFile.exitCode, 0);
        QVERIFY(fromFile.rawOut.count('\n') > 16);
        QCOMPARE(fromServer.err, QString());
        QCOMPARE(fromServer.rawOut, fromFile.rawOut);
    }

    // A second read while one is under way is refused at once; a server
    // restarted under the first is a failure worth another try, which then
    // brings everything; the server's warnings are never printed.
    void readsIntoOneServerDatabase()
    {
        const QString name = m_pg.CreateDatabase();
        const QString uri = m_pg.Uri(name);
        QCOMPARE(cli({"new", uri}).exitCode, 0);
        QCOMPARE(m_pg.Exec(name, {"CREATE FUNCTION warn() RETURNS trigger LANGUAGE plpgsql AS $$ "
                                  "BEGIN RAISE WARNING 'a trigger of the site'; RETURN NEW; END $$",
                                  "CREATE TRIGGER warn BEFORE INSERT ON EVENTS FOR EACH ROW "
                                  "EXECUTE FUNCTION warn()"}),
                 QString());
        SimProcess sim;
        QVERIFY(sim.Start({"--generate", "2000"})); // paced: some seconds

        QProcess first;
        first.start(QStringLiteral(ZQ_BIN_DIR "/zqreader-cli"),
                    {"read", uri, "--port", sim.PortPath(), "--log-line"});
        QVERIFY(sim.Command("status", "session 1 started"));
        // Refused before its port is even looked at.
        const Run second = cli({"read", uri, "--port", "ttyZQ404"});
        QCOMPARE(second.exitCode, 4);
        QVERIFY2(second.err.startsWith("Another read is under way\nAnother program is reading "
                                       "events into \"" +
                                       name),
                 qPrintable(second.err));

        QVERIFY2(m_pg.Restart(), qPrintable(m_pg.Error()));
        const Run lost = testrun::Finish(first);
        QCOMPARE(lost.exitCode, 75);
        // One line, naming the database and that nothing was stored.
        QVERIFY2(lost.err.count('\n') == 1 && lost.err.contains(name) &&
                     lost.err.contains("was lost: ") &&
                     lost.err.contains("Nothing of this download was stored"),
                 qPrintable(lost.err));
        QCOMPARE(m_pg.Scalar(name, "SELECT count(*) FROM EVENTS").toInt(), 0);

        const Run again = cli({"read", uri, "--port", sim.PortPath()});
        QCOMPARE(again.err, QString());
        QCOMPARE(again.out, QStringLiteral("Number of read events:  2000\n"));
        QCOMPARE(m_pg.Scalar(name, "SELECT count(*) FROM EVENTS").toInt(), 2000);
    }
};

QTEST_GUILESS_MAIN(TestLinkServer)
#include "test_link_server.moc"
