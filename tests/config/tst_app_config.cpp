// Service settings: default ports, explicit ports and installation overrides.
#include "config/app_config.h"
#include "peers/test_certificate_authority.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Checks how the service settings become URLs, how an installation's INI file overrides built-in
// values, and how gaps and mistakes in them are reported. Most tests are table-driven: a _data
// slot fills named rows and the slot of the same name runs once per row, fetching columns by name.
// Each run builds its own AppConfig, and those needing files write them into a QTemporaryDir, so
// no state passes between rows. Files are written in an inner scope, because closing them is what
// puts their content on disk before the code under test reads it.
class TestAppConfig : public QObject {
    Q_OBJECT

private slots:
    void roots_data();
    void roots();
    void installationIniOverridesOnlyTheKeysItSets();
    void missingKeys_data();
    void missingKeys();
    void caFilePathReadAsWritten_data();
    void caFilePathReadAsWritten();
    void problemsAreNamed_data();
    void problemsAreNamed();
};

void TestAppConfig::roots_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("upload");
    QTest::addColumn<QString>("support");

    QTest::newRow("default ports")
        << QStringLiteral("api.example.test") << QStringLiteral("https://api.example.test:8080")
        << QStringLiteral("https://api.example.test/") << QStringLiteral("https://api.example.test")
        << QStringLiteral("http://api.example.test");
    QTest::newRow("explicit port")
        << QStringLiteral("localhost:18443") << QStringLiteral("https://localhost:18443")
        << QStringLiteral("https://localhost:18443/") << QStringLiteral("https://localhost:18443")
        << QStringLiteral("http://localhost:18443");
    QTest::newRow("not set") << QString() << QString() << QString() << QString() << QString();
}

void TestAppConfig::roots()
{
    QFETCH(QString, host);
    AppConfig config;
    // All four hosts get the same value, so the roots can differ only by what each adds: its
    // scheme, its default port and a trailing slash. For "api.example.test" the backend alone
    // gains a port, 8080, while an explicit ":18443" is kept by every root.
    config.backendHost = config.storageHost = config.uploadHost = config.supportHost = host;
    QTEST(config.backendRoot().toString(), "backend");
    QTEST(config.storageRoot().toString(), "storage");
    QTEST(config.uploadRoot().toString(), "upload");
    QTEST(config.supportRoot().toString(), "support");
    // The capture root does not follow the host, so it must be the same in each row, even where
    // the host is empty.
    QCOMPARE(config.captureRoot.toString(), QStringLiteral("http://127.0.0.1:5000"));
}

void TestAppConfig::installationIniOverridesOnlyTheKeysItSets()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("korvane-photo.ini"));
    {
        // The destructor at the end of this scope saves the values, so the second QSettings below
        // finds them in the file.
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("services/backendHost"), QStringLiteral("ini-backend:9000"));
        ini.setValue(QStringLiteral("services/storageApiKey"), QStringLiteral("k2"));
        ini.setValue(QStringLiteral("testAccount/userName"), QStringLiteral("demo_op1"));
    }
    AppConfig base;
    // The values cover the three cases: backendHost and storageApiKey stand in both places and the
    // file wins, supportHost stands only in the base and survives, and the test user name comes
    // only from the file.
    base.backendHost = QStringLiteral("build-backend");
    base.supportHost = QStringLiteral("build-support");
    base.storageApiKey = QStringLiteral("k1");
    QSettings ini(path, QSettings::IniFormat);
    const AppConfig config = AppConfig::overriddenBy(base, ini);
    QCOMPARE(config.backendHost, QStringLiteral("ini-backend:9000"));
    QCOMPARE(config.supportHost, QStringLiteral("build-support"));
    QCOMPARE(config.storageApiKey, QStringLiteral("k2"));
    QCOMPARE(config.testUserName, QStringLiteral("demo_op1"));
    // Neither the base nor the file sets anything else for the test account, so the user name must
    // be enough.
    QVERIFY(config.hasTestAccount());
}

void TestAppConfig::missingKeys_data()
{
    QTest::addColumn<QStringList>("cleared");
    QTest::addColumn<QStringList>("missing");
    QTest::newRow("complete") << QStringList() << QStringList();
    QTest::newRow("blank counts as unset")
        << QStringList{"storageApiKey"} << QStringList{"storageApiKey"};
    // The keys are cleared in the opposite order to the expected one, so a list that merely
    // followed the clearing would fail.
    QTest::newRow("in the INI's order")
        << QStringList{"supportHost", "backendHost"} << QStringList{"backendHost", "supportHost"};
}

void TestAppConfig::missingKeys()
{
    QFETCH(QStringList, cleared);
    AppConfig config;
    // Every required key starts out filled, so just the keys a row clears can be reported.
    config.backendHost = config.storageHost = config.uploadHost = config.supportHost =
        QStringLiteral("h");
    config.storageApiKey = QStringLiteral("k");
    for (const QString& key : cleared) {
        // Knows only the keys the rows use. A new row with another key ends at the check below
        // instead of writing through a null pointer; otherwise the field gets a single space,
        // which is not empty but must still count as unset.
        QString* field = key == "backendHost"     ? &config.backendHost
                         : key == "supportHost"   ? &config.supportHost
                         : key == "storageApiKey" ? &config.storageApiKey
                                                  : nullptr;
        QVERIFY(field);
        *field = QStringLiteral(" ");
    }
    // Optional keys never count.
    config.extraCaFile.clear();
    config.testUserName.clear();
    QTEST(config.missingKeys(), "missing");
}

void TestAppConfig::caFilePathReadAsWritten_data()
{
    // The first column is a complete raw line of the INI file, the second the path that must come
    // out of it.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("path");
    // The template's own Windows example, as copied from Explorer.
    QTest::newRow("Windows path") << QByteArray(
                                         R"(extraCaFile=C:\ProgramData\Korvane\korvane-ca.pem)")
                                  << QStringLiteral(R"(C:\ProgramData\Korvane\korvane-ca.pem)");
    // The blanks around the equals sign and the enclosing quotes go, while the blanks and the
    // comma inside the quotes belong to the path.
    QTest::newRow("quoted, with blanks and a comma")
        << QByteArray(R"(extraCaFile = "C:\Program Files\Korvane, IT\ca.pem")")
        << QStringLiteral(R"(C:\Program Files\Korvane, IT\ca.pem)");
    // Both leading backslashes must survive, although the INI format of QSettings reads a doubled
    // backslash as one.
    QTest::newRow("network share") << QByteArray(R"(extraCaFile=\\fileserver\it\korvane-ca.pem)")
                                   << QStringLiteral(R"(\\fileserver\it\korvane-ca.pem)");
    QTest::newRow("Linux path") << QByteArray("extraCaFile=/etc/ssl/korvane/korvane-ca.pem")
                                << QStringLiteral("/etc/ssl/korvane/korvane-ca.pem");
}

void TestAppConfig::caFilePathReadAsWritten()
{
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("korvane-photo.ini"));
    {
        QFile file(path);
        // Written as raw bytes because QSettings would escape the backslashes when saving, and the
        // file would no longer look like one edited by hand.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Another group's key of the same name must not count; the other keys stay QSettings'.
        file.write("; comment\r\n[testAccount]\r\nextraCaFile=wrong\r\n[services]\r\n"
                   "backendHost=api.example.test:9000\r\n" +
                   line + "\r\n");
    }
    AppConfig base;
    // A non-empty base value makes a line that was not picked up visible: the result would be this
    // path instead of the row's.
    base.extraCaFile = QStringLiteral("/build/ca.pem");
    QSettings ini(path, QSettings::IniFormat);
    const AppConfig config = AppConfig::overriddenBy(base, ini);
    QTEST(config.extraCaFile, "path");
    QCOMPARE(config.backendHost, QStringLiteral("api.example.test:9000"));

    // Not set in the file: the build's value stays.
    QSettings empty(dir.filePath(QStringLiteral("none.ini")), QSettings::IniFormat);
    // No file of this name was created, so these settings hold no keys at all.
    QCOMPARE(AppConfig::overriddenBy(base, empty).extraCaFile, base.extraCaFile);
}

// Each setting that would only surface as "Ungültige Anmeldedaten" at the first sign-in is
// named at start, in English for the console and in German for the login screen.
void TestAppConfig::problemsAreNamed_data()
{
    // The setting names the field to spoil and value is what goes into it; "unreadable" sets a
    // flag instead. An empty console text means that no problem is expected, and <dir> stands for
    // the temporary directory, whose path is known only at run time.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("console");
    QTest::addColumn<QString>("hint");
    const QString ini = QStringLiteral("/etc/xdg/Korvane/korvane-photo.ini");
    QTest::newRow("all well") << QString() << QString() << QString() << QString();
    QTest::newRow("file unreadable")
        << "unreadable" << QString() << "Configuration file " + ini + " cannot be read"
        << "Konfigurationsdatei nicht lesbar: " + ini;
    QTest::newRow("URL for a host")
        << "backendHost"
        << "https://api.example.test:8080"
        << R"(Configuration invalid: backendHost "https://api.example.test:8080" is not a host)"
        << "Konfiguration fehlerhaft: backendHost „https://api.example.test:8080“ ist kein "
           "Hostname";
    QTest::newRow("host with a path")
        << "supportHost"
        << "support.example.test/help"
        << R"(Configuration invalid: supportHost "support.example.test/help" is not a host)"
        << "Konfiguration fehlerhaft: supportHost „support.example.test/help“ ist kein Hostname";
    QTest::newRow("port not a number")
        << "uploadHost"
        << "upload.example.test:https"
        << R"(Configuration invalid: uploadHost "upload.example.test:https" is not a host)"
        << "Konfiguration fehlerhaft: uploadHost „upload.example.test:https“ ist kein Hostname";
    QTest::newRow("CA file missing")
        << "extraCaFile"
        << "<dir>/nowhere.pem"
        << "Configuration invalid: extraCaFile <dir>/nowhere.pem cannot be read"
        << "Konfiguration fehlerhaft: CA-Datei <dir>/nowhere.pem nicht gefunden oder nicht lesbar";
    QTest::newRow("CA file not PEM")
        << "extraCaFile"
        << "<dir>/not-pem.pem"
        << "Configuration invalid: extraCaFile <dir>/not-pem.pem holds no PEM certificate"
        << "Konfiguration fehlerhaft: CA-Datei <dir>/not-pem.pem enthält kein PEM-Zertifikat";
    QTest::newRow("CA file fine") << "extraCaFile"
                                  << "<dir>/ca.pem" << QString() << QString();
    // The brackets keep the colons of the address apart from the one before the port, so this must
    // pass as a host.
    QTest::newRow("IPv6 host with port") << "backendHost"
                                         << "[::1]:8443" << QString() << QString();
}

void TestAppConfig::problemsAreNamed()
{
    QFETCH(QString, setting);
    QFETCH(QString, value);
    QFETCH(QString, console);
    QFETCH(QString, hint);
    QTemporaryDir dir;
    {
        // Readable text without a PEM block, so the file opens and only the check of its content
        // can fail.
        QFile notPem(dir.filePath(QStringLiteral("not-pem.pem")));
        QVERIFY(notPem.open(QIODevice::WriteOnly));
        notPem.write("C:\\ProgramData\\Korvane\\korvane-ca.pem\n");
        QFile ca(dir.filePath(QStringLiteral("ca.pem")));
        QVERIFY(ca.open(QIODevice::WriteOnly));
        const QSslCertificate certificate = TestCertificateAuthority().caCertificate();
        // Stops here if no certificate could be made, rather than failing later with a misleading
        // complaint about the CA file.
        QVERIFY(!certificate.isNull());
        ca.write(certificate.toPem());
    }
    value.replace(QStringLiteral("<dir>"), dir.path());
    console.replace(QStringLiteral("<dir>"), dir.path());
    hint.replace(QStringLiteral("<dir>"), dir.path());

    AppConfig config;
    // A complete configuration to start from, so the one field changed below is the sole source of
    // problems.
    config.backendHost = config.storageHost = config.uploadHost = config.supportHost =
        QStringLiteral("api.example.test");
    config.storageApiKey = QStringLiteral("k");
    config.installationFile = QStringLiteral("/etc/xdg/Korvane/korvane-photo.ini");
    if (setting == "unreadable")
        config.installationUnreadable = true;
    else if (setting == "backendHost")
        config.backendHost = value;
    else if (setting == "supportHost")
        config.supportHost = value;
    else if (setting == "uploadHost")
        config.uploadHost = value;
    else if (setting == "extraCaFile")
        config.extraCaFile = value;

    const QList<AppConfig::Problem> problems = config.problems();
    if (console.isEmpty()) {
        // For an empty list value(0) returns a default-constructed Problem, so the message can be
        // built even when there is nothing to report.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.value(0).console));
        return;
    }
    // Exactly one problem: a single mistake must not be reported twice. The check also guards the
    // first() calls below, which need a non-empty list.
    QCOMPARE(problems.size(), 1);
    // Only the beginning is compared, so the text may go on with further detail; on failure the
    // full text is printed.
    QVERIFY2(problems.first().console.startsWith(console), qPrintable(problems.first().console));
    QVERIFY2(problems.first().hint.startsWith(hint), qPrintable(problems.first().hint));
}

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
