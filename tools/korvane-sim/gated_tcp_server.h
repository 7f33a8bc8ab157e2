#pragma once

#include <QTcpSocket>

#include <functional>

// A listening socket (QTcpServer or QSslServer) that shows each connection to a callback as the
// HTTP server picks it up, before that server connects to it, so the callback's slots run first.
template <typename Server> class GatedTcpServer : public Server {
public:
    using OnConnection = std::function<void(QTcpSocket*)>;

    GatedTcpServer(OnConnection onConnection, QObject* parent)
        : Server(parent), m_onConnection(std::move(onConnection))
    {
    }

    QTcpSocket* nextPendingConnection() override
    {
        QTcpSocket* socket = Server::nextPendingConnection();
        if (socket)
            m_onConnection(socket);
        return socket;
    }

private:
    OnConnection m_onConnection;
};
