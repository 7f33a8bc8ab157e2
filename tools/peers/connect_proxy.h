#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

class QTcpServer;
class QTcpSocket;

// An HTTP proxy on 127.0.0.1 that knows only CONNECT: it tunnels each connection to the server
// its route table names for the requested host, and records every tunnel. Hosts without a
// route are refused (403), so a name only this proxy resolves proves the proxy carried a
// request. What goes through a tunnel is passed on untouched: TLS stays end to end.
class ConnectProxy : public QObject {
public:
    struct Tunnel {
        QByteArray target;    // "host:port" as the client asked
        qint64 bytesUp = 0;   // from the client to the server
        qint64 bytesDown = 0; // from the server to the client
    };

    explicit ConnectProxy(QObject* parent = nullptr);

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>", as proxy settings name it.
    QByteArray url() const;
    // CONNECT <host>:<port> goes to 127.0.0.1:<port>.
    void addRoute(const QByteArray& host) { m_routes.append(host.toLower()); }

    QList<Tunnel> tunnels() const { return m_tunnels; }
    int refusedCount() const { return m_refused; }

private:
    void accept();
    void readRequest(QTcpSocket* client);
    void openTunnel(QTcpSocket* client, const QByteArray& target);

    QTcpServer* m_server;
    QList<QByteArray> m_routes;
    QList<Tunnel> m_tunnels;
    int m_refused = 0;
};
