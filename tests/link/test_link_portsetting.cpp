// The port name setting, in a settings folder of the test's own.

#include "db/location/nativename.h"
#include "link/portname.h"
#include "link/portsetting.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestLinkPortSetting : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Korvo/Zq6.conf")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    }

    void init() { QFile::remove(settingsFile()); }

    void firstRunGivesTheFirstSerialPortAndWritesNothing()
    {
#ifdef Q_OS_WIN
        QCOMPARE(StoredPort().Given(), QStringLiteral("COM1"));
#else
        QCOMPARE(StoredPort().Given(), QStringLiteral("ttyS0"));
#endif
        QVERIFY(!QFile::exists(settingsFile()));
    }

    void storedNameComesBack()
    {
        StorePort(PortName::Parse(QStringLiteral("/dev/pts/12")));
        QCOMPARE(StoredPort().Given(), QStringLiteral("/dev/pts/12"));

        // Where other programs of the maker look for it.
        QSettings settings(QStringLiteral("Korvo"), QStringLiteral("Zq6"));
        QCOMPARE(settings.value(QStringLiteral("Settings/COM")).toString(),
                 QStringLiteral("/dev/pts/12"));
    }

    void entryWrittenByHandIsUsedUnchanged()
    {
        {
            QSettings settings(QStringLiteral("Korvo"), QStringLiteral("Zq6"));
            settings.setValue(QStringLiteral("Settings/COM"), QStringLiteral("ttyUSB7"));
        }
        QCOMPARE(StoredPort().Given(), QStringLiteral("ttyUSB7"));
    }

    void emptyEntryStaysEmpty()
    {
        StorePort(PortName::Parse(QString()));
        QVERIFY(StoredPort().Given().isEmpty());
    }

    // The stored name comes back as the value the link opens: the device as
    // the system's bytes, also where they are not UTF-8, and the name shown.
    void storedNameIsThePortTheLinkOpens_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("none");
        QTest::addColumn<QByteArray>("devicePath");
        QTest::addColumn<QString>("shown");
        QTest::newRow("listed") << QByteArray("ttyUSB0") << false << QByteArray("/dev/ttyUSB0")
                                << QStringLiteral("ttyUSB0");
        QTest::newRow("pts") << QByteArray("pts/3") << false << QByteArray("/dev/pts/3")
                             << QStringLiteral("pts/3");
        QTest::newRow("path") << QByteArray("/dev/serial/by-id/usb-A1") << false
                              << QByteArray("/dev/serial/by-id/usb-A1")
                              << QStringLiteral("/dev/serial/by-id/usb-A1");
        QTest::newRow("relative") << QByteArray("./ttyV0") << false << QByteArray("./ttyV0")
                                  << QStringLiteral("./ttyV0");
        QTest::newRow("not UTF-8")
            << QByteArray("/dev/by-name/caf\xe9") << false << QByteArray("/dev/by-name/caf\xe9")
            << QStringLiteral("/dev/by-name/caf\uFFFD");
        QTest::newRow("none") << QByteArray() << true << QByteArray() << QStringLiteral("no port");
    }
    void storedNameIsThePortTheLinkOpens()
    {
        QFETCH(QByteArray, stored);
        StorePort(PortName::Parse(DecodeFileName(stored)));
        const PortName port = StoredPort();
        QFETCH(bool, none);
        QCOMPARE(port.IsNone(), none);
        QCOMPARE(port.Given(), DecodeFileName(stored));
        QTEST(port.DevicePath(), "devicePath");
        QTEST(port.Shown(), "shown");
    }

    // A serial device server's port, and the URLs that name none.
    void networkPortNames_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<PortName::Kind>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("tcpPort");
        QTest::addColumn<QString>("problem");
        using K = PortName::Kind;
        QTest::newRow("raw") << "socket://127.0.0.1:4001" << K::Socket << "127.0.0.1" << 4001 << "";
        QTest::newRow("rfc2217, name")
            << "rfc2217://rx-door.example:2217" << K::Rfc2217 << "rx-door.example" << 2217 << "";
        QTest::newRow("IPv6") << "RFC2217://[fe80::1]:65535" << K::Rfc2217 << "fe80::1" << 65535
                              << "";
        QTest::newRow("no port") << "socket://host" << K::Invalid << "" << 0
                                 << "no TCP port after the host";
        QTest::newRow("empty port")
            << "socket://host:" << K::Invalid << "" << 0 << "no TCP port after the host";
        QTest::newRow("port 0") << "socket://host:0" << K::Invalid << "" << 0
                                << "the TCP port must be a number from 1 to 65535";
        QTest::newRow("port 70000") << "rfc2217://host:70000" << K::Invalid << "" << 0
                                    << "the TCP port must be a number from 1 to 65535";
        QTest::newRow("unclosed bracket") << "socket://[::1:4000" << K::Invalid << "" << 0
                                          << "the IPv6 address has no closing bracket";
        QTest::newRow("IPv6 unbracketed") << "socket://::1:4000" << K::Invalid << "" << 0
                                          << "an IPv6 address must be written in brackets";
        QTest::newRow("not IPv6 in brackets")
            << "socket://[host]:4000" << K::Invalid << "" << 0 << "is not an IPv6 address";
        QTest::newRow("empty host") << "rfc2217://:4000" << K::Invalid << "" << 0 << "no host";
        QTest::newRow("path after")
            << "socket://host:4000/x" << K::Invalid << "" << 0 << "the TCP port must be a number";
        QTest::newRow("unknown kind")
            << "telnet://host:23" << K::Invalid << "" << 0 << "the kind \"telnet\" is not known";
        QTest::newRow("device") << "/dev/ttyUSB0" << K::Device << "" << 0 << "";
        // Shown without the user information, so never with its password.
        const QString noUser = "a port address takes no user name or password";
        QTest::newRow("user and password")
            << "rfc2217://zq:s3cret@127.0.0.1:1" << K::Invalid << "" << 0 << noUser;
        QTest::newRow("user") << "socket://zq@127.0.0.1:4001" << K::Invalid << "" << 0 << noUser;
        QTest::newRow("password with a tab and '@'")
            << "rfc2217://zq:s3@c\tret@[::1]:2217" << K::Invalid << "" << 0 << noUser;
    }
    void networkPortNames()
    {
        QFETCH(QString, given);
        QFETCH(QString, problem);
        const PortName port = PortName::Parse(given);
        QTEST(port.GetKind(), "kind");
        QTEST(port.Host(), "host");
        QTEST(int(port.TcpPort()), "tcpPort");
        QCOMPARE(port.Given(), given);
        const QString shown = QString(given).remove(QRegularExpression("(?<=://).*@"));
        QCOMPARE(port.Shown(), shown);
        if (problem.isEmpty())
            QCOMPARE(port.Problem(), QString());
        else
            QVERIFY2(port.Problem().startsWith(shown + QStringLiteral(" is not a port: ")) &&
                         port.Problem().contains(problem),
                     qPrintable(port.Problem()));
        QVERIFY(!port.Problem().contains(QLatin1String("s3")));
    }
};

QTEST_GUILESS_MAIN(TestLinkPortSetting)
#include "test_link_portsetting.moc"
