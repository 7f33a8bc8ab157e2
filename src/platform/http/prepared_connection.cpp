/*
 * Opens a socket before a request needs it and holds it until it is taken or spent. open() starts
 * connecting, the socket's signals lead to markSpent(), and takeSocket() cuts those signals before
 * handing the socket over. These run on the object's thread, so m_socket needs no lock; m_spent is
 * atomic for readers elsewhere.
 */
#include "platform/http/prepared_connection.h"

#include <QSslSocket>

#include <utility>

PreparedConnection::PreparedConnection(QUrl url, QSslConfiguration tls, QNetworkProxy proxy)
    : m_url(std::move(url)), m_tls(std::move(tls)), m_proxy(std::move(proxy))
{
}

void PreparedConnection::open()
{
    if (m_socket || isSpent())
        return;
    m_socket = new QSslSocket(this);
    // A connection the server closes, or answers unasked (a time-out notice, say), is spent.
    connect(m_socket, &QSslSocket::errorOccurred, this, &PreparedConnection::markSpent);
    connect(m_socket, &QSslSocket::disconnected, this, &PreparedConnection::markSpent);
    connect(m_socket, &QSslSocket::readyRead, this, &PreparedConnection::markSpent);
    // Proxy and TLS settings must be in place before connecting, as the attempt uses them.
    m_socket->setProxy(m_proxy);
    if (m_url.scheme() == QLatin1String("https")) {
        m_socket->setSslConfiguration(m_tls);
        m_socket->connectToHostEncrypted(m_url.host(), quint16(m_url.port(443)));
    } else {
        m_socket->connectToHost(m_url.host(), quint16(m_url.port(80)));
    }
}

QSslSocket* PreparedConnection::takeSocket()
{
    if (!m_socket || isSpent())
        return nullptr;
    const QAbstractSocket::SocketState state = m_socket->state();
    // Unread bytes or a closing state may show here before their signal has reached markSpent(). A
    // socket still looking up or connecting is accepted, so the caller may have to wait for it.
    if (m_socket->bytesAvailable() > 0 ||
        (state != QAbstractSocket::HostLookupState && state != QAbstractSocket::ConnectingState &&
         state != QAbstractSocket::ConnectedState)) {
        markSpent();
        return nullptr;
    }
    QSslSocket* socket = std::exchange(m_socket, nullptr);
    // The socket's later signals must not mark this object spent, and without a parent the socket
    // outlives it; the caller now owns it.
    socket->disconnect(this);
    socket->setParent(nullptr);
    return socket;
}

void PreparedConnection::markSpent()
{
    // exchange() returns the old value, so just the first call passes and spent() goes out once.
    if (m_spent.exchange(true, std::memory_order_acq_rel))
        return;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    emit spent();
}
