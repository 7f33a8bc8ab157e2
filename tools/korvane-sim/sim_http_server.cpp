#include "sim_http_server.h"

#include "fault_injector.h"
#include "local_caller_check.h"
#include "request_gate.h"
#include "sim_log.h"

#include "peers/loopback_listener.h"
#include "peers/response_head.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHttpServerRequest>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

// How long a connection refused by its head stays open to swallow the rest of its request.
constexpr int lingerMs = 2000;

SimReply injectedReply(const Fault& fault)
{
    SimReply reply = fault.body ? SimReply{200, "application/json", *fault.body}
                                : SimReply::failure(200, QStringLiteral("Injected fault"));
    reply.status = fault.status.value_or(200);
    if (fault.contentType)
        reply.contentType = *fault.contentType;
    return reply;
}

} // namespace

SimHttpServer::SimHttpServer(QString service, FaultInjector* faults, QObject* parent)
    : QAbstractHttpServer(parent), m_service(std::move(service)), m_faults(faults)
{
}

void SimHttpServer::addRoute(const QByteArray& method, const QString& path, Handler handler,
                             qint64 bodyLimit)
{
    m_routes.append({method, path, std::move(handler), bodyLimit});
}

qint64 SimHttpServer::bodyLimit(const QByteArray& method, const QString& path) const
{
    for (const Route& route : m_routes) {
        if (route.method == method && route.path == path)
            return route.bodyLimit;
    }
    return defaultBodyLimit;
}

quint16 SimHttpServer::listenOnLoopback(quint16 port, const std::optional<QSslConfiguration>& tls)
{
    // Every connection gets a gate that can refuse a request by its head alone.
    auto gate = [this](QTcpSocket* socket) {
        new RequestGate(
            socket,
            [this](const QByteArray& method, const QByteArray& path) {
                // A path only Qt would decode to a route's gets the default, smaller limit.
                return bodyLimit(method, QString::fromLatin1(path));
            },
            [this](QTcpSocket* refused, int status, const QByteArray& method,
                   const QByteArray& path, const QString& message) {
                refuseEarly(refused, status, method, path, message);
            });
    };
    QTcpServer* server = LoopbackListener::listen(port, tls, this, gate);
    if (auto* sslServer = qobject_cast<QSslServer*>(server)) {
        // A client that distrusts our CA shows up here; worth a line when wiring up a new app.
        connect(sslServer, &QSslServer::peerVerifyError, this,
                [this](QSslSocket*, const QSslError& e) {
                    qCInfo(lcSim).noquote() << m_service << "TLS peer:" << e.errorString();
                });
        connect(sslServer, &QSslServer::errorOccurred, this,
                [this](QSslSocket*, QAbstractSocket::SocketError error) {
                    qCDebug(lcSim).noquote() << m_service << "TLS connection error" << error;
                });
    }
    if (!server->isListening()) {
        qCCritical(lcSim).noquote() << m_service << "cannot listen on 127.0.0.1 port" << port << ":"
                                    << server->errorString();
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

QFuture<SimReply> SimHttpServer::ready(SimReply reply)
{
    return QtFuture::makeReadyFuture(std::move(reply));
}

bool SimHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
    SimRequest copy;
    copy.method = methodName(request.method());
    copy.url = request.url();
    copy.headers = request.headers();
    copy.body = request.body();
    copy.peer = request.remoteAddress();
    copy.localPort = socket->localPort();
    // The gate has judged the declared length already; this catches what it could not see.
    const qint64 limit = bodyLimit(copy.method, copy.url.path());
    std::optional<SimReply> refusal;
    if (copy.body.size() > limit)
        refusal = SimReply::failure(
            413, QStringLiteral("The body may be at most %1 bytes here").arg(limit));
    // Every listener is on 127.0.0.1, where a web page can reach it too: by a name rebound to
    // it (its own name stays in Host) or cross-site (the browser adds Origin). The support
    // service would append its reports to disk, the capture stand-in hand out photos.
    else if (const auto foreign = LocalCallerCheck::refusal(copy.headers, copy.localPort))
        refusal = SimReply::failure(403, *foreign);
    else if (m_accessCheck)
        refusal = m_accessCheck(copy);
    std::optional<Fault> fault = m_faults && !refusal ? m_faults->take(m_service) : std::nullopt;
    QFuture<SimReply> answer = refusal                            ? ready(*refusal)
                               : fault && fault->replacesAnswer() ? ready(injectedReply(*fault))
                                                                  : dispatch(copy);
    QPointer<QTcpSocket> guard(socket);
    QPointer<SimHttpServer> server(this);
    // Bound to the application, which outlives every server: Qt 6.4 asserts that the context
    // still exists when the future ends, and at a stop a service drops the answers it still
    // owes (a held-back sign-in) after the servers are gone.
    answer.then(QCoreApplication::instance(),
                [server, guard, copy, fault, startedMs](SimReply reply) {
                    if (server)
                        server->finish(guard, copy, std::move(reply), fault, startedMs);
                });
    return true;
}

void SimHttpServer::missingHandler(const QHttpServerRequest&, QTcpSocket*)
{
    // Never reached: handleRequest answers every request, unknown paths included.
}

QFuture<SimReply> SimHttpServer::dispatch(const SimRequest& request) const
{
    bool pathKnown = false;
    for (const Route& route : m_routes) {
        if (route.path != request.url.path())
            continue;
        pathKnown = true;
        if (route.method == request.method)
            return route.handler(request);
    }
    if (pathKnown)
        return ready(SimReply::failure(405, QStringLiteral("Method not allowed")));
    return ready(SimReply::failure(404, QStringLiteral("Not found")));
}

void SimHttpServer::finish(QPointer<QTcpSocket> socket, const SimRequest& request, SimReply reply,
                           const std::optional<Fault>& fault, qint64 startedMs)
{
    if (!socket) {
        logLine(request, QStringLiteral("client gone"), startedMs);
        return;
    }
    if (fault && !fault->replacesAnswer()) {
        if (fault->status)
            reply.status = *fault->status;
        if (fault->contentType)
            reply.contentType = *fault->contentType;
    }
    const bool drop = fault && fault->drop;
    auto deliver = [this, socket, request, reply, drop, startedMs] {
        if (!socket) {
            logLine(request, QStringLiteral("client gone"), startedMs);
            return;
        }
        if (drop) {
            socket->abort();
            logLine(request, QStringLiteral("dropped (injected)"), startedMs);
            return;
        }
        const bool close = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
        write(socket, reply, close);
        if (close)
            socket->disconnectFromHost();
        logLine(request, QString::number(reply.status), startedMs);
    };
    if (fault && fault->delayMs > 0)
        QTimer::singleShot(fault->delayMs, socket, deliver);
    else
        deliver();
}

void SimHttpServer::refuseEarly(QTcpSocket* socket, int status, const QByteArray& method,
                                const QByteArray& path, const QString& message)
{
    const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
    // Qt's server must not go on reading (and keeping) this request.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    write(socket, SimReply::failure(status, message), true);
    // Closed a little later, while the gate throws away what still comes: closed at once, with
    // a body still arriving, the line would be reset and the client could lose this answer.
    QTimer::singleShot(lingerMs, socket, [socket] { socket->disconnectFromHost(); });
    SimRequest request;
    request.method = method.isEmpty() ? QByteArray("?") : method;
    request.url = QUrl(QString::fromLatin1(path));
    logLine(request, QString::number(status), startedMs);
}

void SimHttpServer::write(QTcpSocket* socket, const SimReply& reply, bool close)
{
    // Written by hand rather than through QHttpServerResponder, which only knows the status
    // codes of its own table and so could not send every status a fault may ask for.
    const bool noBody = reply.status == 204 || reply.status == 304;
    ResponseHead head(reply.status);
    if (!noBody) {
        if (!reply.contentType.isEmpty())
            head.add("Content-Type", reply.contentType);
        head.add("Content-Length", QByteArray::number(reply.body.size()));
    }
    if (close)
        head.add("Connection", "close");
    socket->write(head.toByteArray());
    if (!noBody)
        socket->write(reply.body);
}

void SimHttpServer::logLine(const SimRequest& request, const QString& outcome,
                            qint64 startedMs) const
{
    qCInfo(lcSim).noquote() << m_service << request.method << request.url.path() << "->" << outcome
                            << QStringLiteral("(%1 ms)").arg(QDateTime::currentMSecsSinceEpoch() -
                                                             startedMs);
}
