#pragma once

#include <QSslConfiguration>

#include <functional>
#include <optional>

class QObject;
class QTcpServer;
class QTcpSocket;

// The listening socket of a loopback peer: on 127.0.0.1 only, plain or over TLS. A QSslServer
// for TLS, so whoever takes the connections gets them once the handshake is done.
class LoopbackListener {
public:
    // Sees each connection as it is taken off the server (nextPendingConnection), before the
    // taker connects to it, so the callback's slots on the socket run first.
    using OnConnection = std::function<void(QTcpSocket*)>;

    // The server, a child of parent, listening on port (0: a free one) unless that failed:
    // check isListening() and errorString().
    static QTcpServer* listen(quint16 port, const std::optional<QSslConfiguration>& tls,
                              QObject* parent, OnConnection onConnection = {});
};
