#pragma once

#include <QTcpServer>

// The listening socket of the HTTP front: puts a ConnectionGuard on every connection and turns
// away connections beyond a fixed number, so no client can hold unbounded memory.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT

public:
    static constexpr int maxConnections = 32;

    explicit GuardedTcpServer(QObject* parent = nullptr) : QTcpServer(parent) {}

    QTcpSocket* nextPendingConnection() override;

private:
    int m_open = 0;
};
