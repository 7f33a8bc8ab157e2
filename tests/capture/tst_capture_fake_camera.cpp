// korvane-capture in-process against Aravis's fake camera ("Fake_1"): photos of the configured
// size and layout over HTTP on 127.0.0.1, concurrent requests served one after the other, a
// missing camera answered as a failure, and the application's own client showing the photo.
#include "app/setup_dependencies.h"
#include "aravis_camera.h"
#include "capture_service.h"
#include "capture_settings.h"
#include "media/base64_codec.h"
#include "platform/registry/service_registry.h"
#include "providers/app_provider.h"
#include "providers/get_camera_provider.h"
#include "repositories/network_repository.h"
#include "services/networks/dio_client_network.h"
#include "services/networks/dio_storage_box_client_network.h"
#include "support/future_outcome.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

// Each test builds its own CaptureService over an AravisCamera, talks to it through real sockets
// and destroys it on leaving the function. startService() has to come first, since it stores the
// port from which post() and get() build their URLs. Both hand their reply to answerOf(), which
// turns it into JSON, and photoOf() turns that JSON into an image. Service and client share the
// test's thread, so waits for an answer must keep the event loop running: a blocking read would
// stall the server too.
class TestCaptureFakeCamera : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void photoHasTheConfiguredSizeAndLayout_data();
    void photoHasTheConfiguredSizeAndLayout();
    void concurrentRequestsGetOnePhotoEach();
    void missingCameraAnswersAFailure();
    void oversizedRequestIsCut();
    void applicationClientShowsThePhoto();

private:
    // Returns null if the service got no port. QVERIFY can only leave a void function, so the
    // caller has to check the pointer.
    std::unique_ptr<CaptureService> startService(const CaptureSettings& settings);
    QJsonObject post(const QString& path);
    QJsonObject get(const QString& path);
    QJsonObject answerOf(QNetworkReply* reply);
    static QImage photoOf(const QJsonObject& answer);

    QNetworkAccessManager m_network;
    // Overwritten by each startService(), so the helpers reach the service started last; 0 after a
    // failed start.
    quint16 m_port = 0;
    QTemporaryDir m_configHome;
};

void TestCaptureFakeCamera::initTestCase()
{
    AravisCamera::enableFakeInterface();
}

void TestCaptureFakeCamera::cleanupTestCase()
{
    // The services are locals of the test functions, so no camera object is left when the library
    // shuts down.
    AravisCamera::shutdownLibrary();
}

std::unique_ptr<CaptureService> TestCaptureFakeCamera::startService(const CaptureSettings& settings)
{
    CaptureService::Limits limits;
    limits.frameTimeout = 3000ms;
    limits.reconnectInterval = 500ms;
    // Camera and service get the same frame time-out, so the two cannot disagree about how long a
    // frame may take.
    auto service = std::make_unique<CaptureService>(
        std::make_unique<AravisCamera>(settings, limits.frameTimeout), settings.jpegQuality,
        limits);
    // Port 0 lets the system pick a free one, so parallel runs do not collide; the port in use
    // comes back.
    m_port = service->start(0);
    return m_port ? std::move(service) : nullptr;
}

QJsonObject TestCaptureFakeCamera::answerOf(QNetworkReply* reply)
{
    // With several requests under way, a reply may finish while another is waited for. Its signal
    // has then already been emitted, and a spy attached now would wait the full 20 s for nothing.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(20000);
    }
    // Deletion waits for the event loop, so reading the reply below is still valid.
    reply->deleteLater();
    const QByteArray body = reply->readAll();
    // A 404 is an error to QNAM but still carries our JSON answer.
    if (body.isEmpty())
        return {{QStringLiteral("transport"), reply->errorString()}};
    // A body that is not a JSON object gives an empty object, which the callers see as missing
    // keys.
    return QJsonDocument::fromJson(body).object();
}

QJsonObject TestCaptureFakeCamera::post(const QString& path)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    request.setTransferTimeout(20000);
    return answerOf(m_network.post(request, QByteArray()));
}

QJsonObject TestCaptureFakeCamera::get(const QString& path)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    request.setTransferTimeout(20000);
    return answerOf(m_network.get(request));
}

// A failure answer, bad Base64 and an undecodable picture all end as a null image, whose size is 0
// x 0, so a size check catches each of them.
QImage TestCaptureFakeCamera::photoOf(const QJsonObject& answer)
{
    if (!answer.value(QStringLiteral("success")).toBool())
        return {};
    const auto jpeg =
        Base64Codec::decodeStrict(answer.value(QStringLiteral("path")).toString().toLatin1());
    return jpeg ? QImage::fromData(*jpeg, "JPEG") : QImage();
}

void TestCaptureFakeCamera::photoHasTheConfiguredSizeAndLayout_data()
{
    QTest::addColumn<QString>("pixelFormat");
    // Whether the decoded JPEG must be free of colour. A Bayer frame encoded as a plain grey
    // mosaic would have the right size and fail only on this.
    QTest::addColumn<bool>("grey");
    QTest::newRow("Mono8") << "Mono8" << true;
    QTest::newRow("Mono16") << "Mono16" << true;
    QTest::newRow("BayerGR8") << "BayerGR8" << false;
    QTest::newRow("RGB8") << "RGB8" << false;
}

void TestCaptureFakeCamera::photoHasTheConfiguredSizeAndLayout()
{
    QFETCH(QString, pixelFormat);
    QFETCH(bool, grey);
    CaptureSettings settings;
    settings.deviceId = QStringLiteral("Fake_1");
    settings.pixelFormat = FrameFormats::fromName(pixelFormat);
    settings.region = QRect(0, 0, 320, 240);
    settings.exposureUs = 2000;
    settings.gain = 1;
    const auto service = startService(settings);
    QVERIFY(service);
    // Twice: the second shot reuses the stream and the buffers of the first.
    for (int shot = 0; shot < 2; ++shot) {
        const QJsonObject answer = post(QStringLiteral("/CaptureImage"));
        const QImage photo = photoOf(answer);
        // Cut to 300 bytes because the answer may carry a whole photo as Base64.
        QVERIFY2(!photo.isNull(), QJsonDocument(answer).toJson().left(300).constData());
        QCOMPARE(photo.size(), QSize(320, 240));
        QCOMPARE(photo.isGrayscale(), grey);
    }
    const QJsonObject health = get(QStringLiteral("/health"));
    QCOMPARE(health.value(QStringLiteral("connected")).toBool(), true);
    QCOMPARE(health.value(QStringLiteral("deviceId")).toString(), QStringLiteral("Fake_1"));
    // The count starts anew with each row's service, so the two shots give exactly 2.
    QCOMPARE(health.value(QStringLiteral("captures")).toInt(), 2);
}

void TestCaptureFakeCamera::concurrentRequestsGetOnePhotoEach()
{
    CaptureSettings settings;
    settings.deviceId = QStringLiteral("1"); // the fake camera's serial number
    settings.region = QRect(0, 0, 640, 480);
    const auto service = startService(settings);
    QVERIFY(service);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/CaptureImage").arg(m_port)));
    // All three requests are issued before the event loop runs again, so none waits for the answer
    // to another.
    QNetworkReply* first = m_network.post(request, QByteArray());
    QNetworkReply* second = m_network.post(request, QByteArray());
    QNetworkReply* health = m_network.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(m_port))));
    const QImage a = photoOf(answerOf(first));
    const QImage b = photoOf(answerOf(second));
    QCOMPARE(a.size(), QSize(640, 480));
    QCOMPARE(b.size(), QSize(640, 480));
    // The fake camera draws a moving pattern: two shots, not one answer sent twice.
    QVERIFY(a != b);
    // Only the key is checked: this answer may have been made before, between or after the photos.
    // The count needs the fresh request below, sent once both photos are in.
    QVERIFY(answerOf(health).contains(QStringLiteral("connected")));
    QCOMPARE(get(QStringLiteral("/health")).value(QStringLiteral("captures")).toInt(), 2);
}

void TestCaptureFakeCamera::missingCameraAnswersAFailure()
{
    CaptureSettings settings;
    settings.deviceId = QStringLiteral("no-such-camera");
    const auto service = startService(settings);
    // A missing camera does not stop the service from starting; it shows in the answers.
    QVERIFY(service);
    const QJsonObject answer = post(QStringLiteral("/CaptureImage"));
    // The default is the wrong value on purpose: an answer without the key, such as a transport
    // error, reads as true and fails.
    QCOMPARE(answer.value(QStringLiteral("success")).toBool(true), false);
    const QString message = answer.value(QStringLiteral("message")).toString();
    QVERIFY2(message.contains(QStringLiteral("Keine Kamera")) &&
                 message.contains(QStringLiteral("no-such-camera")),
             qPrintable(message));
    const QJsonObject health = get(QStringLiteral("/health"));
    QCOMPARE(health.value(QStringLiteral("connected")).toBool(true), false);
    QVERIFY(
        health.value(QStringLiteral("lastError")).toString().contains(QStringLiteral("not found")));
    // An unknown path gets a JSON refusal as well, not an empty body.
    QCOMPARE(get(QStringLiteral("/nothing")).value(QStringLiteral("success")).toBool(true), false);
}

void TestCaptureFakeCamera::oversizedRequestIsCut()
{
    CaptureSettings settings;
    settings.deviceId = QStringLiteral("Fake_1");
    const auto service = startService(settings);
    QVERIFY(service);
    // No route takes a body: a client sending megabytes must not make the server keep them.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_port);
    // Blocking is possible here because the kernel completes the connection for a listening socket
    // before the service accepts it.
    QVERIFY(client.waitForConnected(5000));
    client.write(
        "POST /CaptureImage HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4194304\r\n\r\n");
    // 4 * 1024 * 1024 is the 4194304 announced above, so the body matches its declared length.
    // write() only queues the bytes; they leave while the next line runs the event loop.
    client.write(QByteArray(4 * 1024 * 1024, 'x'));
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(get(QStringLiteral("/health")).value(QStringLiteral("captures")).toInt(), 0);
}

void TestCaptureFakeCamera::applicationClientShowsThePhoto()
{
    CaptureSettings settings;
    settings.deviceId = QStringLiteral("Fake_1");
    settings.pixelFormat = FrameFormat::BayerRG8;
    settings.region = QRect(0, 0, 800, 600);
    const auto service = startService(settings);
    QVERIFY(service);
    // Set before the application's objects are built, so that configuration looked up through this
    // variable lands in the temporary directory and not in the user's own.
    qputenv("XDG_CONFIG_HOME", m_configHome.path().toLocal8Bit());
    AppConfig config;
    config.captureRoot = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
    ServiceRegistry registry;
    setupDependencies(registry, config, HttpTimeouts{5000ms, 5000ms, 20000ms});
    AppProvider app(registry.get<DioClientNetwork>(), registry.get<DioStorageBoxClientNetwork>());
    QFuture<void> built = app.initDioClient(std::nullopt);
    // The camera request below is made only once this has finished.
    QTRY_VERIFY_WITH_TIMEOUT(built.isFinished(), 5000);

    GetCameraProvider camera(registry.get<NetworkRepository>());
    auto outcome = watchFuture(camera.getCameraImageApiProvider(), this);
    // 5 s longer than the largest client time-out set above, so that a time-out there can still
    // arrive as an outcome.
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 25000);
    QVERIFY(outcome->value);
    // Compared as an optional: a missing success field fails just as false does.
    QCOMPARE(outcome->value->success, std::optional<bool>(true));
    QVERIFY(outcome->value->path);
    const auto jpeg = Base64Codec::decodeStrict(*outcome->value->path);
    QVERIFY(jpeg);
    QCOMPARE(QImage::fromData(*jpeg, "JPEG").size(), QSize(800, 600));
}

QTEST_MAIN(TestCaptureFakeCamera)
#include "tst_capture_fake_camera.moc"
