/*
 * Accepts loopback connections, wraps each in an HttpConnection and routes its parsed requests. A
 * request first passes the caller check, then goes by path and method. Captures are handed to the
 * queue together with their respond callback and answered later, while the other answers are given
 * at once. Health data comes from the last snapshot passed to setHealth, so the camera is never
 * asked here.
 */
#include "capture_http_server.h"

#include "capture_answer.h"
#include "capture_queue.h"
#include "local_caller_check.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcHttp, "korvane.capture.http")

CaptureHttpServer::CaptureHttpServer(CaptureQueue& queue, HttpConnection::Limits limits,
                                     QObject* parent)
    : QObject(parent), m_queue(queue), m_limits(limits), m_listener(this)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &CaptureHttpServer::accept);
}

quint16 CaptureHttpServer::listenOnLoopback(quint16 port)
{
    if (!m_listener.listen(QHostAddress::LocalHost, port))
        return 0;
    return m_listener.serverPort();
}

void CaptureHttpServer::accept()
{
    // Drains all pending sockets, since several may be waiting by the time this runs.
    while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
        if (!makeRoom()) {
            qCWarning(lcHttp) << "turned a connection away: all" << maxConnections
                              << "are waiting for an answer";
            // The socket is still owned by the listener, so without deleteLater a rejected one
            // would stay allocated as long as the server lives.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new HttpConnection(
            socket, m_limits,
            [this](const HttpRequestHead& head, const HttpConnection::Respond& respond) {
                handle(head, respond);
            },
            this);
        // The list holds raw pointers; a connection has to leave it when it finishes, or makeRoom
        // would go on to call a dead object.
        connect(connection, &HttpConnection::finished, this,
                [this](HttpConnection* gone) { m_connections.removeOne(gone); });
        m_connections.append(connection);
    }
}

// Returns true if a new connection may be added, dropping one if necessary. With idle times of 5
// and 9 seconds, the one at 9 goes. False means that every connection is in the middle of a
// request.
bool CaptureHttpServer::makeRoom()
{
    if (m_connections.size() < maxConnections)
        return true;
    // Idle or half-sent connections must not lock the application out: the one waiting the
    // longest between requests makes room. One with an answer on its way keeps its place.
    HttpConnection* oldest = nullptr;
    for (HttpConnection* connection : std::as_const(m_connections)) {
        if (connection->isBetweenRequests() &&
            (!oldest || connection->waitingMs() > oldest->waitingMs()))
            oldest = connection;
    }
    if (!oldest)
        return false;
    qCInfo(lcHttp) << "closing the connection idle longest (" << oldest->waitingMs()
                   << "ms) for a new one";
    oldest->drop();
    return true;
}

void CaptureHttpServer::handle(const HttpRequestHead& head, const HttpConnection::Respond& respond)
{
    // A web page may reach 127.0.0.1 too: by a name rebound to it (its own name stays in
    // Host) or cross-site (the browser adds Origin). Neither may fire the camera or read it.
    if (const auto refusal = LocalCallerCheck::refusal(head.headers, m_listener.serverPort())) {
        qCInfo(lcHttp).noquote() << "refused" << head.method << head.path() << ":" << *refusal;
        respond(403, CaptureAnswer::failure(*refusal), true);
        return;
    }
    const QByteArray path = head.path();
    if (path == "/CaptureImage") {
        if (head.method != "POST") {
            respond(405, CaptureAnswer::failure(QStringLiteral("POST only")), false);
            return;
        }
        // The callback is copied into the lambda because the answer usually comes after this
        // method has returned. Status is 200 even for a failed or refused capture; the success
        // field in the body tells them apart.
        m_queue.submit([respond](const QByteArray& body) { respond(200, body, false); });
        return;
    }
    if (path == "/health") {
        if (head.method != "GET")
            respond(405, CaptureAnswer::failure(QStringLiteral("GET only")), false);
        else
            respond(200, healthBody(), false);
        return;
    }
    respond(404, CaptureAnswer::failure(QStringLiteral("Not found")), false);
}

// Camera fields are as old as the last setHealth call, while capturing and waiting are read from
// the queue at this moment.
QByteArray CaptureHttpServer::healthBody() const
{
    QJsonObject health{
        {QStringLiteral("connected"), m_health.connected},
        {QStringLiteral("model"), m_health.model},
        {QStringLiteral("serial"), m_health.serial},
        {QStringLiteral("deviceId"), m_health.deviceId},
        {QStringLiteral("lastError"), m_health.lastError},
        {QStringLiteral("captures"), m_health.captures},
        {QStringLiteral("failures"), m_health.failures},
        {QStringLiteral("capturing"), m_queue.busy()},
        {QStringLiteral("waiting"), m_queue.waiting()},
    };
    return QJsonDocument(health).toJson(QJsonDocument::Compact);
}
