// The service's INI: defaults, and every bad value refused with a message naming its key.
#include "capture_settings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Each case builds its own INI text and passes it through load(), so the tests cover the route
// from file to settings, including how QSettings itself reads a line, and not just the range
// checks.
class TestCaptureSettings : public QObject {
    Q_OBJECT

private slots:
    void defaultsAndAFullFile();
    void badValueNamesItsKey_data();
    void badValueNamesItsKey();

private:
    // Writes the given key lines under a [camera] header and loads them back. The counter goes up
    // on each call, giving capture-1.ini, capture-2.ini and so on, so no case reads the file of an
    // earlier one.
    CaptureSettings::Loaded load(const QByteArray& camera)
    {
        const QString path = m_dir.filePath(QStringLiteral("capture-%1.ini").arg(++m_files));
        QFile file(path);
        // QVERIFY returns without a value and cannot be used in a function that returns one, so a
        // failed open ends the run here.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write("[camera]\n" + camera);
        // Closing flushes the buffered text; QSettings opens the path by itself and could
        // otherwise find an empty file.
        file.close();
        QSettings ini(path, QSettings::IniFormat);
        return CaptureSettings::load(ini);
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestCaptureSettings::defaultsAndAFullFile()
{
    const CaptureSettings::Loaded empty = load("");
    QVERIFY(empty.ok());
    QCOMPARE(empty.settings.port, 5000);
    QCOMPARE(empty.settings.jpegQuality, 92);
    QVERIFY(empty.settings.deviceId.isEmpty());
    // These three stay unset instead of taking a number or format, so a caller can tell "not
    // configured" from a chosen value.
    QVERIFY(!empty.settings.exposureUs && !empty.settings.gain && !empty.settings.pixelFormat);
    QCOMPARE(empty.settings.region.width(), 0);

    const CaptureSettings::Loaded full =
        load("deviceId=Basler-21234567\nexposureUs=12500.5\ngain=3\npixelFormat=BayerRG8\n"
             "jpegQuality=80\nport=5050\nregionX=16\nregionY=8\nregionWidth=1920\n"
             "regionHeight=1080\n");
    QVERIFY2(full.ok(), qPrintable(full.errors.join('\n')));
    QCOMPARE(full.settings.deviceId, QStringLiteral("Basler-21234567"));
    QCOMPARE(*full.settings.exposureUs, 12500.5);
    QCOMPARE(*full.settings.gain, 3.0);
    QCOMPARE(int(*full.settings.pixelFormat), int(FrameFormat::BayerRG8));
    QCOMPARE(full.settings.jpegQuality, 80);
    QCOMPARE(full.settings.port, 5050);
    QCOMPARE(full.settings.region, QRect(16, 8, 1920, 1080));
}

void TestCaptureSettings::badValueNamesItsKey_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key");
    QTest::newRow("exposure zero") << QByteArray("exposureUs=0") << "exposureUs";
    QTest::newRow("exposure too long") << QByteArray("exposureUs=10000001") << "exposureUs";
    QTest::newRow("exposure text") << QByteArray("exposureUs=fast") << "exposureUs";
    QTest::newRow("gain negative") << QByteArray("gain=-1") << "gain";
    QTest::newRow("unknown pixel format") << QByteArray("pixelFormat=YUV422") << "pixelFormat";
    QTest::newRow("quality zero") << QByteArray("jpegQuality=0") << "jpegQuality";
    // A fraction is refused, not rounded to 90 or 91.
    QTest::newRow("quality fraction") << QByteArray("jpegQuality=90.5") << "jpegQuality";
    QTest::newRow("port zero") << QByteArray("port=0") << "port";
    QTest::newRow("port too high") << QByteArray("port=70000") << "port";
    // QSettings splits an unquoted comma into a string list, so this value does not arrive as
    // plain text.
    QTest::newRow("a list") << QByteArray("gain=1,2") << "gain";
    QTest::newRow("region half set") << QByteArray("regionWidth=640") << "regionWidth";
}

void TestCaptureSettings::badValueNamesItsKey()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    const CaptureSettings::Loaded loaded = load(line + '\n');
    // Exactly one message: the absent keys fall back to their defaults and add no errors of their
    // own.
    QCOMPARE(loaded.errors.size(), 1);
    QVERIFY2(loaded.errors.first().contains(key), qPrintable(loaded.errors.first()));
}

QTEST_GUILESS_MAIN(TestCaptureSettings)
#include "tst_capture_settings.moc"
