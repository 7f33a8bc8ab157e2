/*
 * Hands out pending connections while fewer than 32 are open and aborts those beyond; a place
 * comes free when its socket is destroyed.
 */
#include "guarded_tcp_server.h"

#include "connection_guard.h"

#include <QTcpSocket>

QTcpSocket* GuardedTcpServer::nextPendingConnection()
{
    // Loops past refused connections, since null would tell the caller that none is left.
    for (;;) {
        QTcpSocket* socket = QTcpServer::nextPendingConnection();
        if (!socket)
            return nullptr;
        if (m_open >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        new ConnectionGuard(socket);
        return socket;
    }
}
