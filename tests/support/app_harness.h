#pragma once

#include "app/my_app.h"
#include "config/app_config.h"
#include "peers/scripted_http_server.h"
#include "peers/test_certificate_authority.h"
#include "platform/registry/service_registry.h"
#include "services/networks/http_timeouts.h"

#include <QTemporaryDir>

#include <chrono>
#include <memory>

// The whole application against scripted peers on 127.0.0.1: the backend API and the storage
// service over TLS (trusted through a CA made at test time), the capture and support services
// over plain HTTP. The preferences live in a temporary folder. Build one per test process, in
// initTestCase (the CA and the servers take a while); the harness fills a service registry of its
// own, which freshServices() rebuilds for a test that needs a fresh object graph.
class AppHarness {
    QTemporaryDir m_configHome; // first: the preferences outlive the services that write them

public:
    explicit AppHarness(HttpTimeouts timeouts = shortTimeouts());
    ~AppHarness();

    static HttpTimeouts shortTimeouts();

    TestCertificateAuthority ca;
    std::unique_ptr<ScriptedHttpServer> backend;
    std::unique_ptr<ScriptedHttpServer> capture;
    std::unique_ptr<ScriptedHttpServer> storage;
    std::unique_ptr<ScriptedHttpServer> support;
    AppConfig config;
    // The application's services over `config`, as setupDependencies fills them.
    ServiceRegistry services;

    // Drops every service and fills the registry again from `config`. No MyApp nor provider
    // built over the old services may be alive.
    void freshServices();

    // A fresh root window, shown. With skipSplash the stack is cleared to "login" at once and
    // the HTTP clients are built as the splash would, without its 2 s wait. Pages do not slide
    // unless given the time of a slide (the application's own: NavigationStack's default).
    // Without skipSplash, the splash waits `splashDelay` (the product's 2 s unless shortened).
    std::unique_ptr<MyApp>
    startApp(bool skipSplash = true, std::chrono::milliseconds slide = std::chrono::milliseconds(0),
             std::chrono::milliseconds splashDelay = SplashScreen::loginDelay);

    // Scripted answers in the services' formats.
    static QByteArray loginAnswer(qint64 userId = 42, const QByteArray& token = "session-token-1",
                                  bool success = true);
    static QByteArray productAnswer(const QByteArray& ovp, const QByteArray& lagerNumber = "L-100",
                                    const QByteArray& articleNumber = "A-1",
                                    const QByteArray& brandName = "Brand");
    static QByteArray noProductAnswer();
    // {"success": true, "path": base64 of a small JPEG}; the JPEG bytes are returned too.
    static QByteArray captureAnswer(QByteArray* jpegBytes = nullptr, QColor colour = Qt::red);

    // Removes the stored login record.
    void clearPreferences();

    // Resets every peer's answers and recordings to the defaults above.
    void resetPeers();

private:
    HttpTimeouts m_timeouts;
};
