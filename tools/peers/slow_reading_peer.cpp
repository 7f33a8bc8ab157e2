#include "peers/slow_reading_peer.h"

#include "peers/request_head.h"
#include "peers/response_head.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Accepted connections inherit the listening socket's receive buffer, and the window scale is
// agreed in the handshake: so the size is set before listening, not on each connection.
qintptr listenWithReceiveBuffer(int receiveBufferBytes)
{
#ifdef Q_OS_WIN
    const SOCKET descriptor = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (descriptor == INVALID_SOCKET)
        return -1;
    const auto closeIt = [descriptor] { ::closesocket(descriptor); };
#else
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    const auto closeIt = [descriptor] { ::close(descriptor); };
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if ((receiveBufferBytes > 0 && ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF,
                                                reinterpret_cast<const char*>(&receiveBufferBytes),
                                                sizeof receiveBufferBytes) != 0) ||
        ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, 8) != 0) {
        closeIt();
        return -1;
    }
    return qintptr(descriptor);
}

} // namespace

SlowReadingPeer::SlowReadingPeer(const Pace& pace, QObject* parent)
    : QObject(parent), m_pace(pace), m_server(new QTcpServer(this)), m_ticker(new QTimer(this))
{
#ifdef Q_OS_WIN
    // Qt starts Winsock only with its first socket; this one comes before.
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
    const qintptr descriptor = listenWithReceiveBuffer(m_pace.receiveBufferBytes);
    if (descriptor >= 0 && !m_server->setSocketDescriptor(descriptor)) {
#ifdef Q_OS_WIN
        ::closesocket(SOCKET(descriptor));
#else
        ::close(int(descriptor));
#endif
    }
    connect(m_server, &QTcpServer::newConnection, this, &SlowReadingPeer::accept);
    connect(m_ticker, &QTimer::timeout, this, &SlowReadingPeer::readTick);
    m_ticker->start(m_pace.tick);
}

SlowReadingPeer::~SlowReadingPeer()
{
    m_server->close();
#ifdef Q_OS_WIN
    ::WSACleanup();
#endif
}

bool SlowReadingPeer::isListening() const
{
    return m_server->isListening();
}

QUrl SlowReadingPeer::url(const QString& pathAndQuery) const
{
    return QUrl(
        QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(pathAndQuery));
}

void SlowReadingPeer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // One request at a time; a newer connection replaces the one before.
        delete m_connection;
        m_connection = socket;
        // Qt's buffer takes no more than one tick's share, so the rest stays in the kernel
        // and the sender sees the pace in the window it is given.
        socket->setReadBufferSize(m_pace.bytesPerTick);
        m_head.clear();
        m_bodyLength = -1;
        m_bodyRead = 0;
    }
}

void SlowReadingPeer::readTick()
{
    if (!m_connection || bodyComplete())
        return;
    qint64 allowance = m_pace.bytesPerTick;
    if (m_pace.stopAfterBodyBytes && m_bodyLength >= 0)
        allowance = std::min(allowance, *m_pace.stopAfterBodyBytes - m_bodyRead);
    if (allowance <= 0)
        return;
    const QByteArray bytes = m_connection->read(allowance);
    if (m_bodyLength < 0) {
        m_head += bytes;
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const RequestHead::DeclaredBody declared =
            RequestHead::parse(m_head.left(end)).declaredBody();
        m_bodyLength =
            declared.kind == RequestHead::DeclaredBody::Kind::Length ? declared.length : 0;
        m_bodyRead = m_head.size() - (end + 4);
    } else {
        m_bodyRead += bytes.size();
    }
    if (bodyComplete())
        answer();
}

void SlowReadingPeer::answer()
{
    const QByteArray body = R"({"success":true})";
    ResponseHead head(200);
    head.add("Content-Type", "application/json");
    head.add("Content-Length", QByteArray::number(body.size()));
    head.add("Connection", "close");
    m_connection->write(head.toByteArray() + body);
    m_connection->disconnectFromHost();
}
