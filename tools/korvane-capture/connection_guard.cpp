#include "connection_guard.h"

#include <QLoggingCategory>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcGuard, "korvane.capture.http")

ConnectionGuard::ConnectionGuard(QTcpSocket* socket) : QObject(socket), m_socket(socket)
{
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::inspect);
}

void ConnectionGuard::inspect()
{
    // Runs before the server's own slot, so what is available now is what just arrived.
    m_received += m_socket->bytesAvailable();
    if (m_received > maxRequestBytes) {
        qCWarning(lcGuard) << "closing a connection that sent" << m_received
                           << "bytes without an answer";
        // The server's own slot must not read from the connection after this one closed it.
        disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
        m_socket->abort();
    }
}
