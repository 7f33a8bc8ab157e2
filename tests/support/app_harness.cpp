/*
 * Runs four scripted HTTP servers inside the test process and points the application's
 * configuration at them, so the real app can be driven against canned answers. The constructor
 * starts the servers, copies their ports into the config and only then registers the services. A
 * test calls startApp to get a window built on those services, and resetPeers to restore the
 * default answers between cases. The static answer builders produce the JSON bodies that the
 * servers return.
 */
#include "support/app_harness.h"

#include "app/setup_dependencies.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/state/provider_scope.h"
#include "platform/theme/material_theme.h"
#include "providers/app_provider.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSettings>

using namespace std::chrono_literals;

HttpTimeouts AppHarness::shortTimeouts()
{
    return HttpTimeouts{2000ms, 2000ms, 2000ms, 5000ms, 5000ms};
}

AppHarness::AppHarness(HttpTimeouts timeouts) : m_timeouts(timeouts)
{
    // Each test process gets its own preferences, so parallel tests never share a record.
    qputenv("XDG_CONFIG_HOME", m_configHome.path().toLocal8Bit());
    // A default-constructed QSettings, as in clearPreferences, finds its store through these two
    // names and the config directory, so all three must be set before one is created.
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("korvane-photo"));
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        MaterialTheme::apply(*application);

    // The servers must exist before the config is filled, because each port is read from a running
    // server.
    backend = std::make_unique<ScriptedHttpServer>(ca.serverConfiguration());
    storage = std::make_unique<ScriptedHttpServer>(ca.serverConfiguration());
    capture = std::make_unique<ScriptedHttpServer>();
    support = std::make_unique<ScriptedHttpServer>();

    config.backendHost = QStringLiteral("localhost:%1").arg(backend->port());
    config.storageHost = QStringLiteral("localhost:%1").arg(storage->port());
    // Uploads share the storage server, so its recorded requests hold both kinds of traffic.
    config.uploadHost = QStringLiteral("localhost:%1").arg(storage->port());
    config.supportHost = QStringLiteral("127.0.0.1:%1").arg(support->port());
    // Dropping the path leaves scheme, host and port.
    config.captureRoot = capture->url(QString()).adjusted(QUrl::RemovePath);
    config.storageApiKey = QStringLiteral("k3yK3yk3yK3yk3yK3yk3yK3yk3yK3yk3yK3yk3yK");
    config.extraCaFile = ca.caCertificatePath();
    setupDependencies(services, config, timeouts);
    resetPeers();
}

void AppHarness::freshServices()
{
    // The old registrations go first, then the same config is used again, so the ports stay valid
    // and the servers keep their scripted answers and recorded requests.
    services.clear();
    setupDependencies(services, config, m_timeouts);
}

AppHarness::~AppHarness() = default;

void AppHarness::resetPeers()
{
    // Recorded requests are dropped on all four servers, but only the five paths below get their
    // answer set again.
    for (ScriptedHttpServer* server : {backend.get(), capture.get(), storage.get(), support.get()})
        server->clearRequests();
    backend->setAnswer("/app/login_auth", ScriptedAnswer::json(loginAnswer()));
    backend->setAnswer("/app/image_check_desktop", ScriptedAnswer::json(productAnswer("Yes")));
    capture->setAnswer("/CaptureImage", ScriptedAnswer::json(captureAnswer()));
    storage->setAnswer("/upload", ScriptedAnswer::json(R"({"success":true})"));
    support->setAnswer("/camera_web_support",
                       ScriptedAnswer::json(R"({"success":true,"message":"Danke, gesendet."})"));
}

std::unique_ptr<MyApp> AppHarness::startApp(bool skipSplash, std::chrono::milliseconds slide,
                                            std::chrono::milliseconds splashDelay)
{
    auto app = std::make_unique<MyApp>(services, MyApp::Timings{slide, splashDelay});
    app->resize(1280, 800);
    app->show();
    if (skipSplash) {
        // Clearing the splash drops its pending work, so build both clients here as it would.
        app->navigator()->pushNamedAndRemoveUntil(QStringLiteral("login"), {},
                                                  NavigationStack::removeAll());
        app->providers()->get<AppProvider>().initDioClient(std::nullopt).waitForFinished();
    }
    return app;
}

QByteArray AppHarness::loginAnswer(qint64 userId, const QByteArray& token, bool success)
{
    // The token is inserted unescaped, so it must already be valid inside a JSON string. For
    // example, id 7, token abc and success false give "user_id":7, "token":"abc" and
    // "success":false, with the data block still present.
    return QByteArray(R"({"data":{"user_id":)") + QByteArray::number(userId) +
           R"(,"app_version":"2.0.0","warehouse_name":"Lager Nord","token":")" + token +
           R"(","userName":"demo_op1"},"message":"ok","success":)" + (success ? "true" : "false") +
           "}";
}

QByteArray AppHarness::productAnswer(const QByteArray& ovp, const QByteArray& lagerNumber,
                                     const QByteArray& articleNumber, const QByteArray& brandName)
{
    return R"({"data":{"OVP":")" + ovp + R"(","article_number":")" + articleNumber +
           R"(","brand_name":")" + brandName + R"(","lager_number":")" + lagerNumber +
           R"("},"message":"ok","success":true})";
}

QByteArray AppHarness::noProductAnswer()
{
    return R"({"data":{},"message":"no product","success":false})";
}

QByteArray AppHarness::captureAnswer(QByteArray* jpegBytes, QColor colour)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(40, 40, 120, 80, Qt::white);
    painter.end();
    QByteArray jpeg;
    // The buffer writes straight into jpeg, which must outlive it.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    // JPEG is lossy, so a test that compares content needs these encoded bytes rather than the
    // drawn pixels; null skips the copy.
    if (jpegBytes)
        *jpegBytes = jpeg;
    // Base64 contains no quotes or backslashes, so it needs no JSON escaping.
    return R"({"success":true,"path":")" + jpeg.toBase64() + R"("})";
}

void AppHarness::clearPreferences()
{
    QSettings settings;
    settings.remove(QStringLiteral("user"));
    // Writes the removal out at once instead of leaving it to a later flush.
    settings.sync();
}
