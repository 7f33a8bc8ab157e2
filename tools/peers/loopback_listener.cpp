#include "peers/loopback_listener.h"

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// QTcpServer or QSslServer, showing each connection to a callback as it is taken.
template <typename Server> class TappedServer : public Server {
public:
    TappedServer(LoopbackListener::OnConnection onConnection, QObject* parent)
        : Server(parent), m_onConnection(std::move(onConnection))
    {
    }

    QTcpSocket* nextPendingConnection() override
    {
        QTcpSocket* socket = Server::nextPendingConnection();
        if (socket && m_onConnection)
            m_onConnection(socket);
        return socket;
    }

private:
    LoopbackListener::OnConnection m_onConnection;
};

} // namespace

QTcpServer* LoopbackListener::listen(quint16 port, const std::optional<QSslConfiguration>& tls,
                                     QObject* parent, OnConnection onConnection)
{
    QTcpServer* server = nullptr;
    if (tls) {
        auto* sslServer = new TappedServer<QSslServer>(std::move(onConnection), parent);
        sslServer->setSslConfiguration(*tls);
        server = sslServer;
    } else {
        server = new TappedServer<QTcpServer>(std::move(onConnection), parent);
    }
    server->listen(QHostAddress::LocalHost, port);
    return server;
}
