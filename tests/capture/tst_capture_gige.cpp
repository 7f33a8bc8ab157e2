// The korvane-capture program against a GigE Vision camera on the network path: Aravis's fake
// GigE camera (arv-fake-gv-camera-0.8) serving on 127.0.0.1. Photos of the configured size, the
// camera stopped mid-run answered as a failure and back after a restart, a camera gone while
// idle shown in the health at once, a frame that never comes told apart from a lost camera,
// settings the program or the camera refuse stopping it at start with the key named.
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestCaptureGige : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void photoOverGigeSurvivesACameraRestart();
    void incompleteFrameIsRetriedOnceThenRefused();
    void cameraGoneWhileIdleShowsInTheHealth();
    void refusedSettingsStopTheStart_data();
    void refusedSettingsStopTheStart();

private:
    bool startCamera(const QStringList& extra = {});
    void stopCamera();
    QString writeIni(const QByteArray& camera);
    bool startService(const QString& ini);
    QJsonObject post();
    QJsonObject health();
    QJsonObject answerOf(QNetworkReply* reply);
    QNetworkRequest request(const char* path) const
    {
        QNetworkRequest r(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path))));
        r.setTransferTimeout(30000);
        return r;
    }

    QString m_cameraBinary;
    QString m_serviceBinary;
    QTemporaryDir m_dir;
    QProcess m_camera;
    QProcess m_service;
    quint16 m_port = 0;
    QNetworkAccessManager m_network;
    const QByteArray m_serial = "KORVANE-GV1";
    // The fake camera always takes 127.0.0.1:3956: test runs on this machine take turns.
    QLockFile m_cameraPort{QDir::temp().filePath(QStringLiteral("korvane-fake-gige-3956.lock"))};
};

void TestCaptureGige::initTestCase()
{
    m_serviceBinary = qEnvironmentVariable("KORVANE_CAPTURE_BINARY");
    if (m_serviceBinary.isEmpty())
        QSKIP("KORVANE_CAPTURE_BINARY is not set: korvane-capture was not built");
    m_cameraBinary = QStandardPaths::findExecutable(QStringLiteral("arv-fake-gv-camera-0.8"));
    if (m_cameraBinary.isEmpty())
        QSKIP("arv-fake-gv-camera-0.8 is not installed (Debian package aravis-tools)");
    m_cameraPort.setStaleLockTime(0); // a crashed run's lock is recognised by its process id
    QVERIFY2(m_cameraPort.tryLock(15 * 60 * 1000), "another test run kept the fake camera's port");
}

void TestCaptureGige::cleanup()
{
    for (QProcess* process : {&m_service, &m_camera}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }
}

bool TestCaptureGige::startCamera(const QStringList& extra)
{
    // Serves GVCP on 127.0.0.1:3956, where Aravis's discovery on lo finds it.
    m_camera.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_camera.setStandardOutputFile(QProcess::nullDevice());
    const QStringList arguments{QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("-s"), QString::fromLatin1(m_serial)};
    m_camera.start(m_cameraBinary, arguments + extra);
    return m_camera.waitForStarted(5000);
}

void TestCaptureGige::stopCamera()
{
    m_camera.kill(); // as if unplugged: no goodbye on the wire
    m_camera.waitForFinished(5000);
}

QString TestCaptureGige::writeIni(const QByteArray& camera)
{
    const QString path = m_dir.filePath(QStringLiteral("korvane-capture.ini"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("[camera]\n" + camera);
    return path;
}

bool TestCaptureGige::startService(const QString& ini)
{
    m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service.start(m_serviceBinary, {QStringLiteral("--config"), ini, QStringLiteral("--port"),
                                      QStringLiteral("0")});
    QByteArray output;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_service.state() != QProcess::NotRunning) {
        m_service.waitForReadyRead(200);
        output += m_service.readAllStandardOutput();
        const int at = output.indexOf("KORVANE-CAPTURE READY port=");
        const int end = output.indexOf('\n', at);
        if (at >= 0 && end > at) {
            m_port = quint16(output.mid(at + 27, end - at - 27).toUInt());
            return m_port != 0;
        }
    }
    return false;
}

QJsonObject TestCaptureGige::post()
{
    return answerOf(m_network.post(request("/CaptureImage"), QByteArray()));
}

QJsonObject TestCaptureGige::health()
{
    return answerOf(m_network.get(request("/health")));
}

QJsonObject TestCaptureGige::answerOf(QNetworkReply* reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(30000);
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

void TestCaptureGige::photoOverGigeSurvivesACameraRestart()
{
    QVERIFY(startCamera());
    QVERIFY(startService(writeIni("deviceId=" + m_serial +
                                  "\npixelFormat=Mono8\nregionWidth=640\nregionHeight=480\n")));
    auto photo = [](const QJsonObject& answer) {
        return QImage::fromData(
            QByteArray::fromBase64(answer.value(QStringLiteral("path")).toString().toLatin1()),
            "JPEG");
    };
    // The service may still be opening the camera it found at start, which takes a while on a
    // loaded machine (the fake camera's control answers time out): try until a deadline.
    QJsonObject answer;
    QDeadlineTimer opening(40000);
    while (!(answer = post()).value(QStringLiteral("success")).toBool() && !opening.hasExpired())
        QTest::qWait(500);
    QVERIFY2(answer.value(QStringLiteral("success")).toBool(),
             qPrintable(answer.value(QStringLiteral("message")).toString()));
    QCOMPARE(photo(answer).size(), QSize(640, 480));

    stopCamera();
    // The capture thread now waits on a camera that is gone; the HTTP front still answers.
    QNetworkReply* pending = m_network.post(request("/CaptureImage"), QByteArray());
    bool healthDuringCapture = false;
    while (!pending->isFinished() && !healthDuringCapture) {
        const QJsonObject health = answerOf(m_network.get(request("/health")));
        healthDuringCapture =
            health.value(QStringLiteral("capturing")).toBool() && !pending->isFinished();
    }
    QVERIFY(healthDuringCapture);
    answer = answerOf(pending);
    QCOMPARE(answer.value(QStringLiteral("success")).toBool(true), false);
    QVERIFY(!answer.value(QStringLiteral("message")).toString().isEmpty());

    QVERIFY(startCamera());
    // Back by itself: no restart of the service, the settings applied again.
    QDeadlineTimer deadline(40000);
    while (!(answer = post()).value(QStringLiteral("success")).toBool() && !deadline.hasExpired())
        QTest::qWait(500);
    QVERIFY2(answer.value(QStringLiteral("success")).toBool(),
             qPrintable(answer.value(QStringLiteral("message")).toString()));
    QCOMPARE(photo(answer).size(), QSize(640, 480));
}

void TestCaptureGige::incompleteFrameIsRetriedOnceThenRefused()
{
    // Half of the stream packets lost: no frame arrives whole, the resends notwithstanding.
    QVERIFY(startCamera({QStringLiteral("-r"), QStringLiteral("500")}));
    QVERIFY(
        startService(writeIni("deviceId=" + m_serial + "\nregionWidth=640\nregionHeight=480\n")));
    const QJsonObject answer = post();
    QCOMPARE(answer.value(QStringLiteral("success")).toBool(true), false);
    const QString message = answer.value(QStringLiteral("message")).toString();
    QVERIFY2(message.contains(QStringLiteral("unvollständig")) &&
                 message.contains(QStringLiteral("incomplete frame twice")),
             qPrintable(message));
}

void TestCaptureGige::cameraGoneWhileIdleShowsInTheHealth()
{
    // Every stream packet lost: no frame ever arrives, while the camera answers its controls.
    QVERIFY(startCamera({QStringLiteral("-r"), QStringLiteral("1000")}));
    QVERIFY(
        startService(writeIni("deviceId=" + m_serial + "\nregionWidth=640\nregionHeight=480\n")));
    auto connected = [this] { return health().value(QStringLiteral("connected")).toBool(); };
    QDeadlineTimer opening(40000);
    while (!connected() && !opening.hasExpired())
        QTest::qWait(200);
    QVERIFY(connected());

    // A frame that does not come from a camera that still answers is the frame's time-out.
    const QJsonObject answer = post();
    const QString message = answer.value(QStringLiteral("message")).toString();
    QVERIFY2(message.contains(QStringLiteral("kein Bild")) &&
                 message.contains(QStringLiteral("no frame within")),
             qPrintable(message));
    QVERIFY(connected());

    stopCamera();
    QElapsedTimer gone;
    gone.start();
    while (connected() && gone.elapsed() < 15000)
        QTest::qWait(50);
    const qint64 shownAfterMs = gone.elapsed();
    QVERIFY(!connected());
    // The service notices within about 1.2 s and promises 2 s; the wide margin is for a busy
    // machine. Without its own check, Aravis's heartbeat gives up only after more than 5 s.
    QVERIFY2(shownAfterMs < 5000, qPrintable(QString::number(shownAfterMs)));
}

void TestCaptureGige::refusedSettingsStopTheStart_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key");
    // Checked by the program alone, and by the camera's own ranges at start.
    QTest::newRow("quality") << QByteArray("jpegQuality=0") << "jpegQuality";
    QTest::newRow("camera's gain range") << QByteArray("gain=20") << "gain";
    QTest::newRow("camera's width range")
        << QByteArray("regionWidth=4096\nregionHeight=480") << "regionWidth";
}

void TestCaptureGige::refusedSettingsStopTheStart()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    QVERIFY(startCamera());
    m_service.setProcessChannelMode(QProcess::SeparateChannels);
    m_service.start(m_serviceBinary, {QStringLiteral("--config"),
                                      writeIni("deviceId=" + m_serial + '\n' + line + '\n'),
                                      QStringLiteral("--port"), QStringLiteral("0")});
    QVERIFY(m_service.waitForFinished(30000));
    QCOMPARE(m_service.exitCode(), 2);
    const QString errors = QString::fromUtf8(m_service.readAllStandardError());
    QVERIFY2(errors.contains(key), qPrintable(errors));
}

QTEST_GUILESS_MAIN(TestCaptureGige)
#include "tst_capture_gige.moc"
