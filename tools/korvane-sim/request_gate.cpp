#include "request_gate.h"

#include "peers/request_head.h"

#include <QTcpSocket>

#include <algorithm>

namespace {

// Where the head ends: just after its first empty line (CRLF or, as Qt's parser allows, LF).
qsizetype headEnd(const QByteArray& data)
{
    const qsizetype crlf = data.indexOf("\n\r\n");
    const qsizetype lf = data.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 3;
    return lf >= 0 ? lf + 2 : -1;
}

} // namespace

RequestGate::RequestGate(QTcpSocket* socket, LimitFor limitFor, Refuse refuse)
    : QObject(socket), m_socket(socket), m_limitFor(std::move(limitFor)),
      m_refuse(std::move(refuse))
{
    connect(socket, &QTcpSocket::readyRead, this, &RequestGate::inspect);
}

void RequestGate::inspect()
{
    if (m_refused) {
        discardInput();
        return;
    }
    // The HTTP server reads everything that is there after this slot: what is unread now is
    // exactly what arrived since the last signal.
    const qint64 available = m_socket->bytesAvailable();
    if (available <= m_bodyLeft) {
        m_bodyLeft -= available; // only counted, never copied
        return;
    }
    feed(m_socket->peek(available));
}

void RequestGate::feed(QByteArray data)
{
    while (!data.isEmpty() && !m_refused) {
        if (m_bodyLeft > 0) {
            const qsizetype taken = qsizetype(std::min<qint64>(m_bodyLeft, data.size()));
            m_bodyLeft -= taken;
            data.remove(0, taken);
            continue;
        }
        m_head += data;
        data.clear();
        // Empty lines before a request line are allowed and ignored.
        while (m_head.startsWith('\n') || m_head.startsWith("\r\n"))
            m_head.remove(0, m_head.startsWith('\n') ? 1 : 2);
        const qsizetype end = headEnd(m_head);
        if (end < 0 ? m_head.size() > maxHeadSize : end > maxHeadSize) {
            refuse(431, {}, {}, QStringLiteral("The request head is too large"));
            return;
        }
        if (end < 0)
            return;
        data = m_head.mid(end);
        const QByteArray head = m_head.left(end);
        m_head.clear();
        judge(head);
    }
}

void RequestGate::judge(const QByteArray& head)
{
    const RequestHead request = RequestHead::parse(head);
    const QByteArray path = request.path();
    const RequestHead::DeclaredBody body = request.declaredBody();
    switch (body.kind) {
    case RequestHead::DeclaredBody::Kind::TransferEncoding:
        // Chunks would leave the size open until the end; every client here declares it.
        refuse(411, request.method, path, QStringLiteral("A body needs a Content-Length"));
        return;
    case RequestHead::DeclaredBody::Kind::Malformed:
        refuse(400, request.method, path, QStringLiteral("Malformed Content-Length"));
        return;
    case RequestHead::DeclaredBody::Kind::Length:
        break;
    }
    const qint64 limit = m_limitFor(request.method, path);
    if (body.length > limit) {
        refuse(413, request.method, path,
               QStringLiteral("The body may be at most %1 bytes here").arg(limit));
        return;
    }
    m_bodyLeft = body.length;
}

void RequestGate::refuse(int status, const QByteArray& method, const QByteArray& path,
                         const QString& message)
{
    m_refused = true;
    discardInput();
    m_refuse(m_socket, status, method, path, message);
}

void RequestGate::discardInput()
{
    // The HTTP server may have read earlier parts inside a transaction, which keeps them.
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_socket->skip(m_socket->bytesAvailable());
}
