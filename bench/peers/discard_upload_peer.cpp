/*
 * Answers uploads without keeping their bodies: the bytes are read into one scratch buffer,
 * counted and overwritten. Each connection is steered by m_remaining, which is negative while a
 * head is collected, positive while body bytes are due and zero when the answer is owed. An
 * answered request, refused or not, becomes one record in the peer's list, which takeSeen hands
 * over. A connection that breaks off within a body leaves no record.
 */
#include "discard_upload_peer.h"

#include "peers/loopback_listener.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace {

constexpr qsizetype kHeadLimit = 64 * 1024;
// Large enough that a read drains what TLS decrypted in one go, small enough to stay in cache.
constexpr qint64 kScratchBytes = 256 * 1024;

const QByteArray kSuccess = R"({"success":true})";

// The value of Content-Length in a request head (digits only), or -1.
qint64 contentLength(const QByteArray& head, QByteArray* contentType)
{
    qint64 length = -1;
    const QList<QByteArray> lines = head.split('\n');
    // Starts at 1 to skip the request line. Splitting at the line feed leaves a carriage return on
    // each line, which trimmed removes.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-type") {
            *contentType = value;
        } else if (name == "content-length") {
            bool ok = false;
            const qint64 parsed = value.toLongLong(&ok);
            // toLongLong alone would accept a sign, as in "+5". A number too large for 64 bits
            // fails through ok; if the field is repeated, the last one decides.
            const bool digits =
                !value.isEmpty() && std::all_of(value.cbegin(), value.cend(),
                                                [](char c) { return c >= '0' && c <= '9'; });
            length = ok && digits ? parsed : -1;
        }
    }
    return length;
}

} // namespace

// One keep-alive connection: a head, its body dropped, the answer; then the next request.
class DiscardUploadPeer::Connection : public QObject {
public:
    Connection(DiscardUploadPeer* peer, QTcpSocket* socket)
        : QObject(peer), m_peer(peer), m_socket(socket), m_scratch(new char[kScratchBytes])
    {
        // The socket belongs to the connection and the connection to the peer, so the deleteLater
        // on disconnect frees both the socket and the buffer.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readMore);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // Bytes may have arrived before readyRead was connected, and no signal would come for them
        // again.
        readMore();
    }

private:
    void readMore()
    {
        // Runs until the socket has nothing more to give, because readyRead is not repeated for
        // data left unread.
        for (;;) {
            if (m_remaining < 0) {
                if (!readHead())
                    return;
                continue;
            }
            if (m_remaining > 0) {
                const qint64 got =
                    m_socket->read(m_scratch.get(), std::min(m_remaining, kScratchBytes));
                if (got <= 0)
                    return;
                m_seen.bodyBytes += got;
                m_remaining -= got;
                continue;
            }
            // Reached when no body bytes are left, at once for a length of 0. answer sets
            // m_remaining back to -1, so the loop goes on with the next head.
            answer(200, kSuccess);
        }
    }

    // Takes the head off the socket when it is all there; false when more must arrive.
    bool readHead()
    {
        // A head is small: peeked at in place until its end shows.
        m_head += m_socket->read(kHeadLimit + 4 - m_head.size());
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            // The read above stops at the limit plus 4 bytes, which leaves room for the blank line
            // after a head of exactly 64 KiB and bounds the memory used.
            if (m_head.size() > kHeadLimit) {
                m_seen = Seen();
                answer(431, "head too large");
                m_socket->disconnectFromHost();
            }
            return false;
        }
        const QByteArray head = m_head.left(end);
        // Bytes read past the head belong to the body, which is only counted.
        const qint64 early = m_head.size() - (end + 4);
        m_head.clear();
        m_seen = Seen();
        const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
        m_seen.method = requestLine.value(0);
        m_seen.target = requestLine.value(1);
        m_seen.declaredLength = contentLength(head, &m_seen.contentType);
        // Bytes beyond the declared body would belong to a next request and cannot be put back, so
        // they are refused too. Otherwise, with 1000 bytes read, the head's end at 196 and 5000
        // declared, early is 800 and 4200 remain.
        if (m_seen.declaredLength < 0 || early > m_seen.declaredLength) {
            answer(411, "a body of declared length is needed");
            m_socket->disconnectFromHost();
            return false;
        }
        m_seen.bodyBytes = early;
        m_remaining = m_seen.declaredLength - early;
        return true;
    }

    void answer(int status, const QByteArray& body)
    {
        // Recorded before the answer is written, so a client that has its answer is already in the
        // list.
        m_peer->m_seen.append(m_seen);
        m_remaining = -1;
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) +
                        (status == 200 ? " OK" : " Refused") +
                        "\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    DiscardUploadPeer* m_peer;
    QTcpSocket* m_socket;
    std::unique_ptr<char[]> m_scratch;
    QByteArray m_head;
    Seen m_seen;
    qint64 m_remaining = -1; // -1 while the head is read
};

DiscardUploadPeer::DiscardUploadPeer(const QSslConfiguration& tls, QObject* parent)
    : QObject(parent), m_server(LoopbackListener::listen(0, tls, this))
{
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            new Connection(this, socket);
    });
}

bool DiscardUploadPeer::isListening() const
{
    return m_server->isListening();
}

quint16 DiscardUploadPeer::port() const
{
    return m_server->serverPort();
}

QList<DiscardUploadPeer::Seen> DiscardUploadPeer::takeSeen()
{
    // Leaves an empty list behind, so each record is handed over once.
    return std::exchange(m_seen, {});
}
