#pragma once

#include <QObject>

class QTcpSocket;

// Watches what one client connection sends: Qt's HTTP server keeps a whole request in memory
// before anyone sees it, so a connection that sends more than a request may hold is cut here,
// before its bytes pile up. Counts from the last answer on, so keep-alive clients are fine.
class ConnectionGuard : public QObject {
    Q_OBJECT

public:
    // No route takes a body: a request's head and a small stray body fit easily.
    static constexpr qint64 maxRequestBytes = 64 * 1024;

    // Becomes a child of socket; must be attached before the HTTP server connects to it.
    explicit ConnectionGuard(QTcpSocket* socket);

    // The request on this connection has been answered.
    void answered() { m_received = 0; }

private:
    void inspect();

    QTcpSocket* m_socket;
    qint64 m_received = 0;
};
