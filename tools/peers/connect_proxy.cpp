#include "peers/connect_proxy.h"

#include "peers/loopback_listener.h"
#include "peers/request_head.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;

} // namespace

ConnectProxy::ConnectProxy(QObject* parent)
    : QObject(parent), m_server(LoopbackListener::listen(0, std::nullopt, this))
{
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &ConnectProxy::accept);
}

bool ConnectProxy::isListening() const
{
    return m_server->isListening();
}

quint16 ConnectProxy::port() const
{
    return m_server->serverPort();
}

QByteArray ConnectProxy::url() const
{
    return "http://127.0.0.1:" + QByteArray::number(port());
}

void ConnectProxy::accept()
{
    while (QTcpSocket* client = m_server->nextPendingConnection()) {
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readRequest(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void ConnectProxy::readRequest(QTcpSocket* client)
{
    // Only the head is read here: the tunnel takes over the socket once it is open.
    QByteArray head = client->property("head").toByteArray();
    while (client->bytesAvailable() > 0 && !head.endsWith("\r\n\r\n") &&
           head.size() < kMaxRequestHead)
        head += client->read(1);
    client->setProperty("head", head);
    if (head.size() >= kMaxRequestHead) {
        client->abort();
        return;
    }
    if (!head.endsWith("\r\n\r\n"))
        return;
    client->disconnect(this);
    const RequestHead request = RequestHead::parse(head.chopped(4));
    const qsizetype colon = request.target.lastIndexOf(':');
    const QByteArray host = request.target.left(colon).toLower();
    if (request.method != "CONNECT" || colon <= 0 || !m_routes.contains(host)) {
        ++m_refused;
        client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    openTunnel(client, request.target);
}

void ConnectProxy::openTunnel(QTcpSocket* client, const QByteArray& target)
{
    const qsizetype index = m_tunnels.size();
    m_tunnels.append({target});
    auto* server = new QTcpSocket(client);
    const quint16 port = quint16(target.mid(target.lastIndexOf(':') + 1).toUInt());
    connect(server, &QTcpSocket::connected, this,
            [client] { client->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
    connect(server, &QTcpSocket::readyRead, this, [this, client, server, index] {
        const QByteArray bytes = server->readAll();
        m_tunnels[index].bytesDown += bytes.size();
        client->write(bytes);
    });
    connect(client, &QTcpSocket::readyRead, this, [this, client, server, index] {
        if (server->state() != QAbstractSocket::ConnectedState)
            return; // the client speaks only after the 200
        const QByteArray bytes = client->readAll();
        m_tunnels[index].bytesUp += bytes.size();
        server->write(bytes);
    });
    connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    connect(server, &QTcpSocket::errorOccurred, client, &QTcpSocket::disconnectFromHost);
    connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
    server->connectToHost(QHostAddress::LocalHost, port);
}
