#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <functional>

class QTcpServer;

// A plain HTTP/1.1 server on 127.0.0.1 that answers each path through a handler and tells when
// an answer's last byte has been handed to the kernel: the benchmark's "answer received" moment,
// taken on the peer's side so the application under test needs no hook for it.
class TimedHttpPeer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray query;
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        // Called with the monotonic clock's nanoseconds once the whole answer is written.
        std::function<void(qint64)> onSent;
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit TimedHttpPeer(QObject* parent = nullptr);

    bool listen();
    quint16 port() const;
    void route(const QByteArray& path, Handler handler);

private:
    class Connection;

    Reply answer(const Request& request) const;

    QTcpServer* m_server;
    QHash<QByteArray, Handler> m_handlers;
};
