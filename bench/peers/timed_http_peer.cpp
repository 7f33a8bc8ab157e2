/*
 * Accepts loopback connections and gives each socket its own Connection, which cuts requests out
 * of the byte stream and passes them to answer() for a lookup by path. The reply goes back on the
 * same socket, and reading resumes from written() once the socket's write buffer is empty. A set
 * m_onSent marks an answer still on its way out, so a connection works on one request at a time.
 */
#include "timed_http_peer.h"

#include "bench_clock.h"

#include <QTcpServer>
#include <QTcpSocket>

// One keep-alive connection: reads requests with a Content-Length body, one after another.
class TimedHttpPeer::Connection : public QObject {
public:
    Connection(TimedHttpPeer* peer, QTcpSocket* socket)
        : QObject(peer), m_peer(peer), m_socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readMore);
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::written);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // Bytes that came in before the connect above may bring no further readyRead, so they are
        // picked up here.
        readMore();
    }

private:
    void readMore()
    {
        m_buffer += m_socket->readAll();
        while (!m_onSent) {
            // -1 means a head is awaited. Once it is parsed the length is kept, so a body arriving
            // in pieces does not send the loop looking for a head again.
            if (m_bodyLength < 0) {
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                parseHead(m_buffer.left(end));
                m_buffer.remove(0, end + 4);
            }
            if (m_buffer.size() < m_bodyLength)
                return;
            m_request.body = m_buffer.left(m_bodyLength);
            m_buffer.remove(0, m_bodyLength);
            m_bodyLength = -1;
            respond(m_peer->answer(m_request));
        }
    }

    void parseHead(const QByteArray& head)
    {
        m_request = Request();
        // A request without Content-Length counts as having no body.
        m_bodyLength = 0;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        m_request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        const qsizetype question = target.indexOf('?');
        // The target /a?b=1 gives the path /a and the query b=1; handlers are looked up by the
        // path alone.
        m_request.path = question < 0 ? target : target.left(question);
        m_request.query = question < 0 ? QByteArray() : target.mid(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                m_bodyLength = line.mid(colon + 1).trimmed().toLongLong();
        }
    }

    void respond(const Reply& reply)
    {
        const QByteArray head =
            "HTTP/1.1 " + QByteArray::number(reply.status) +
            (reply.status == 200 ? " OK" : " Status") + "\r\nContent-Type: " + reply.contentType +
            "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
        // Reading waits until this answer is out, so each sent moment belongs to one answer.
        m_onSent = reply.onSent ? reply.onSent : [](qint64) {};
        m_socket->write(head);
        m_socket->write(reply.body);
    }

    void written()
    {
        // One answer can raise bytesWritten several times; only the call that finds nothing left
        // to write counts as the sent moment.
        if (!m_onSent || m_socket->bytesToWrite() > 0)
            return;
        // Moved out and cleared first, because readMore() does nothing while m_onSent is set.
        const auto onSent = std::move(m_onSent);
        m_onSent = nullptr;
        onSent(BenchClock::nowNs());
        // The next request may already be waiting in m_buffer, with no new readyRead to announce
        // it.
        readMore();
    }

    TimedHttpPeer* m_peer;
    QTcpSocket* m_socket;
    QByteArray m_buffer;
    Request m_request;
    qint64 m_bodyLength = -1;
    std::function<void(qint64)> m_onSent;
};

TimedHttpPeer::TimedHttpPeer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            new Connection(this, socket);
    });
}

bool TimedHttpPeer::listen()
{
    // Port 0 lets the system pick a free port, which port() then reports.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 TimedHttpPeer::port() const
{
    return m_server->serverPort();
}

void TimedHttpPeer::route(const QByteArray& path, Handler handler)
{
    m_handlers.insert(path, std::move(handler));
}

TimedHttpPeer::Reply TimedHttpPeer::answer(const Request& request) const
{
    const auto handler = m_handlers.constFind(request.path);
    if (handler == m_handlers.constEnd())
        return Reply{404, "text/plain", "no such path", {}};
    return (*handler)(request);
}
