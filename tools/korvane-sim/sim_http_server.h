#pragma once

#include "fault.h"
#include "sim_reply.h"
#include "sim_request.h"

#include <QAbstractHttpServer>
#include <QFuture>
#include <QPointer>
#include <QSslConfiguration>

#include <functional>
#include <optional>

class FaultInjector;
class QTcpSocket;

// The HTTP or HTTPS listener of one simulated service on 127.0.0.1: exact-path routes, the
// service's injected faults, and one log line per request (never headers or bodies).
class SimHttpServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    using Handler = std::function<QFuture<SimReply>(const SimRequest&)>;
    // Returns the refusal of a request the listener does not take from this caller, if any.
    using AccessCheck = std::function<std::optional<SimReply>(const SimRequest&)>;

    // The largest request body of a route unless it says otherwise.
    static constexpr qint64 defaultBodyLimit = 1024 * 1024;

    // faults may be null for a service that takes none (the control endpoint).
    SimHttpServer(QString service, FaultInjector* faults, QObject* parent = nullptr);

    void addRoute(const QByteArray& method, const QString& path, Handler handler,
                  qint64 bodyLimit = defaultBodyLimit);
    // Runs before every request's route (unknown paths included).
    void setAccessCheck(AccessCheck check) { m_accessCheck = std::move(check); }
    // Listens on 127.0.0.1 only, over TLS when a configuration is given; returns the port or 0.
    quint16 listenOnLoopback(quint16 port, const std::optional<QSslConfiguration>& tls);

    static QFuture<SimReply> ready(SimReply reply);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Route {
        QByteArray method;
        QString path;
        Handler handler;
        qint64 bodyLimit;
    };

    qint64 bodyLimit(const QByteArray& method, const QString& path) const;
    void refuseEarly(QTcpSocket* socket, int status, const QByteArray& method,
                     const QByteArray& path, const QString& message);
    QFuture<SimReply> dispatch(const SimRequest& request) const;
    void finish(QPointer<QTcpSocket> socket, const SimRequest& request, SimReply reply,
                const std::optional<Fault>& fault, qint64 startedMs);
    void write(QTcpSocket* socket, const SimReply& reply, bool close);
    void logLine(const SimRequest& request, const QString& outcome, qint64 startedMs) const;

    QString m_service;
    FaultInjector* m_faults;
    QList<Route> m_routes;
    AccessCheck m_accessCheck;
};
