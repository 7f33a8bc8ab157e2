#include "capture_http_server.h"

#include "capture_answer.h"
#include "capture_queue.h"
#include "connection_guard.h"
#include "guarded_tcp_server.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>

CaptureHttpServer::CaptureHttpServer(CaptureQueue& queue, QObject* parent)
    : QAbstractHttpServer(parent), m_queue(queue)
{
}

quint16 CaptureHttpServer::listenOnLoopback(quint16 port)
{
    auto* server = new GuardedTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        m_listenError = server->errorString();
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

bool CaptureHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    const bool close =
        request.value(QByteArrayLiteral("Connection")).compare("close", Qt::CaseInsensitive) == 0;
    const auto method = request.method();
    if (path == QLatin1String("/CaptureImage")) {
        if (method != QHttpServerRequest::Method::Post) {
            write(socket, 405, CaptureAnswer::failure(QStringLiteral("POST only")), close);
            return true;
        }
        QPointer<QTcpSocket> guard(socket);
        m_queue.submit([guard, close](const QByteArray& body) {
            if (guard)
                write(guard, 200, body, close);
        });
        return true;
    }
    if (path == QLatin1String("/health") && method == QHttpServerRequest::Method::Get) {
        write(socket, 200, healthBody(), close);
        return true;
    }
    write(socket, 404, CaptureAnswer::failure(QStringLiteral("Not found")), close);
    return true;
}

void CaptureHttpServer::missingHandler(const QHttpServerRequest&, QTcpSocket*)
{
    // Never reached: handleRequest answers every request.
}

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

void CaptureHttpServer::write(QTcpSocket* socket, int status, const QByteArray& body, bool close)
{
    // Written by hand: the answer of a queued photo leaves long after handleRequest returned.
    const QByteArray reason = status == 200   ? "OK"
                              : status == 404 ? "Not Found"
                                              : "Method Not Allowed";
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n";
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    socket->write(body);
    if (auto* connectionGuard = socket->findChild<ConnectionGuard*>())
        connectionGuard->answered();
    if (close)
        socket->disconnectFromHost();
}
