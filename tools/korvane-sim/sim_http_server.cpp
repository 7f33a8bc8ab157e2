#include "sim_http_server.h"

#include "fault_injector.h"
#include "sim_log.h"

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

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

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

void SimHttpServer::addRoute(const QByteArray& method, const QString& path, Handler handler)
{
    m_routes.append({method, path, std::move(handler)});
}

quint16 SimHttpServer::listenOnLoopback(quint16 port, const std::optional<QSslConfiguration>& tls)
{
    QTcpServer* server = nullptr;
    if (tls) {
        auto* sslServer = new QSslServer(this);
        sslServer->setSslConfiguration(*tls);
        // A client that distrusts our CA shows up here; worth a line when wiring up a new app.
        connect(sslServer, &QSslServer::peerVerifyError, this,
                [this](QSslSocket*, const QSslError& e) {
                    qCInfo(lcSim).noquote() << m_service << "TLS peer:" << e.errorString();
                });
        connect(sslServer, &QSslServer::errorOccurred, this,
                [this](QSslSocket*, QAbstractSocket::SocketError error) {
                    qCDebug(lcSim).noquote() << m_service << "TLS connection error" << error;
                });
        server = sslServer;
    } else {
        server = new QTcpServer(this);
    }
    if (!server->listen(QHostAddress::LocalHost, port)) {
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
    SimRequest copy{methodName(request.method()), request.url(), request.headers(), request.body()};
    std::optional<Fault> fault = m_faults ? m_faults->take(m_service) : std::nullopt;
    QFuture<SimReply> answer =
        fault && fault->replacesAnswer() ? ready(injectedReply(*fault)) : dispatch(copy);
    QPointer<QTcpSocket> guard(socket);
    answer.then(this, [this, guard, copy, fault, startedMs](SimReply reply) {
        finish(guard, copy, std::move(reply), fault, startedMs);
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
        write(socket, request, reply);
        logLine(request, QString::number(reply.status), startedMs);
    };
    if (fault && fault->delayMs > 0)
        QTimer::singleShot(fault->delayMs, socket, deliver);
    else
        deliver();
}

void SimHttpServer::write(QTcpSocket* socket, const SimRequest& request, const SimReply& reply)
{
    // Written by hand rather than through QHttpServerResponder, which only knows the status
    // codes of its own table and so could not send every status a fault may ask for.
    const bool noBody = reply.status == 204 || reply.status == 304;
    const bool close = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!noBody) {
        if (!reply.contentType.isEmpty())
            head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    if (!noBody)
        socket->write(reply.body);
    if (close)
        socket->disconnectFromHost();
}

void SimHttpServer::logLine(const SimRequest& request, const QString& outcome,
                            qint64 startedMs) const
{
    qCInfo(lcSim).noquote() << m_service << request.method << request.url.path() << "->" << outcome
                            << QStringLiteral("(%1 ms)").arg(QDateTime::currentMSecsSinceEpoch() -
                                                             startedMs);
}
