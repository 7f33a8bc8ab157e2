#pragma once

#include "control_secret.h"
#include "fault_injector.h"
#include "product_queue.h"
#include "session_store.h"
#include "sim_options.h"
#include "user_store.h"

#include <QObject>
#include <QString>

#include <boost/json.hpp>

#include <memory>
#include <optional>

class BackendService;
class CaptureService;
class ControlService;
class SimHttpServer;
class StorageService;
class SupportService;
class TlsMaterial;

// The whole simulator: its state folder, the four services and the control endpoint, each on
// its own port of 127.0.0.1.
class Simulator : public QObject {
    Q_OBJECT

public:
    explicit Simulator(SimOptions options, QObject* parent = nullptr);
    ~Simulator() override;

    // Prepares the state folder (demo account, certificates) and starts listening; returns the
    // reason when something cannot be set up.
    std::optional<QString> start();
    // The one line that tells scripts and tests where everything is; no secrets.
    QByteArray readyLine() const;
    boost::json::object describeState() const;

private:
    std::optional<QString> prepareAccounts();
    QString controlSecretPath() const;
    std::optional<QString> listen(SimHttpServer& server, quint16 wanted, bool tls, quint16* actual);
    void seedProducts();

    SimOptions m_options;
    QString m_demoUser;
    QString m_apiKey;
    UserStore m_users;
    SessionStore m_sessions;
    ProductQueue m_products;
    FaultInjector m_faults;
    ControlSecret m_controlSecret;
    std::unique_ptr<TlsMaterial> m_tls;
    std::unique_ptr<BackendService> m_backend;
    std::unique_ptr<CaptureService> m_capture;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<SupportService> m_support;
    std::unique_ptr<ControlService> m_control;
    // Declared last so they go first: no request can reach a service that is already gone.
    std::unique_ptr<SimHttpServer> m_backendServer;
    std::unique_ptr<SimHttpServer> m_captureServer;
    std::unique_ptr<SimHttpServer> m_storageServer;
    std::unique_ptr<SimHttpServer> m_supportServer;
    std::unique_ptr<SimHttpServer> m_controlServer;
    quint16 m_backendPort = 0;
    quint16 m_capturePort = 0;
    quint16 m_storagePort = 0;
    quint16 m_supportPort = 0;
    quint16 m_controlPort = 0;
};
