/*
 * Listens for connections and gives each socket a Connection, which buffers bytes, takes one
 * request at a time, looks up its answer by path, records the request and then answers or
 * misbehaves. The m_busy flag is the gate between requests: it is set when a request is taken and
 * cleared only after a complete answer on a connection that stays open, so early follow-up
 * requests wait in the buffer. TLS is handled either by the listener itself or by a relay in front
 * of a plain one.
 */
#include "peers/scripted_http_server.h"

#include "peers/loopback_listener.h"
#include "peers/response_head.h"
#include "peers/tls_relay_link.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// One accepted connection: reads requests one after another and answers each as scripted.
class ScriptedHttpServer::Connection : public QObject {
public:
    Connection(ScriptedHttpServer* server, QTcpSocket* socket)
        : QObject(server), m_server(server), m_socket(socket)
    {
        // The socket now ends with this object, yet stays a descendant of the server, which is how
        // closeConnections finds it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readMore);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // Bytes may have arrived before readyRead was connected, and no further signal need come
        // for them.
        readMore();
    }

private:
    void readMore()
    {
        if (m_stoppedReading)
            return;
        m_buffer += m_socket->readAll();
        processBuffer();
    }

    void processBuffer()
    {
        // An immediate answer re-enters this function through respond and writeAnswer. The inner
        // call may use up the buffer, so the outer loop relies on the members alone and keeps no
        // state of its own.
        while (!m_busy) {
            if (!m_headRead) {
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                parseHead(m_buffer.left(end));
                m_buffer.remove(0, end + 4);
                m_headRead = true;
                // Copied once the head is complete: a setAnswer made while the body arrives or the
                // answer is held affects only later requests.
                m_answer = m_server->answerFor(m_request.path());
                if (m_answer.behaviour == ScriptedAnswer::Behaviour::NeverReadBody) {
                    // Stop taking bytes off the socket, so the client's writes back up.
                    m_stoppedReading = true;
                    m_busy = true;
                    // Without a limit Qt would go on draining the kernel into its own buffer, even
                    // with readAll no longer called.
                    m_socket->setReadBufferSize(1);
                    // Keeps what arrived along with the head: with 10 bytes declared and 4
                    // buffered, the body has 4 and counts as incomplete.
                    m_request.body = m_buffer.left(m_bodyLength);
                    m_request.bodyComplete = m_request.body.size() == m_bodyLength;
                    m_server->record(m_request);
                    return;
                }
            }
            if (m_buffer.size() < m_bodyLength)
                return;
            m_request.body = m_buffer.left(m_bodyLength);
            // Only the declared bytes go; whatever follows them is the start of the next request.
            m_buffer.remove(0, m_bodyLength);
            m_headRead = false;
            m_busy = true;
            const bool closeAfter =
                m_request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
            // Recorded before answering, so a client that has its answer can rely on the request
            // being listed.
            m_server->record(m_request);
            respond(closeAfter);
        }
    }

    void parseHead(const QByteArray& head)
    {
        // A fresh object clears the previous request's body; the cast then assigns just the head
        // part.
        m_request = RecordedRequest();
        static_cast<RequestHead&>(m_request) = RequestHead::parse(head);
        // Only a plain length is understood; anything else counts as no body.
        const RequestHead::DeclaredBody declared = m_request.declaredBody();
        m_bodyLength =
            declared.kind == RequestHead::DeclaredBody::Kind::Length ? declared.length : 0;
    }

    void respond(bool closeAfter)
    {
        switch (m_answer.behaviour) {
        case ScriptedAnswer::Behaviour::NeverAnswer:
        case ScriptedAnswer::Behaviour::NeverReadBody:
            // With m_busy still set, the connection stays open and later requests are buffered but
            // not handled.
            return;
        case ScriptedAnswer::Behaviour::DropConnection:
            m_socket->abort();
            deleteLater();
            return;
        case ScriptedAnswer::Behaviour::HoldUntilReleased:
            // Single-shot, so a later release does not send this answer again. The scripted delay
            // is not applied to held answers.
            connect(
                m_server, &ScriptedHttpServer::heldAnswersReleased, this,
                [this, closeAfter] { writeAnswer(closeAfter); }, Qt::SingleShotConnection);
            return;
        case ScriptedAnswer::Behaviour::Answer:
        case ScriptedAnswer::Behaviour::StallBody:
        case ScriptedAnswer::Behaviour::Drip:
            break;
        }
        // With this object as context, the timer's call is dropped if the connection ends first.
        if (m_answer.delay.count() > 0)
            QTimer::singleShot(m_answer.delay, this,
                               [this, closeAfter] { writeAnswer(closeAfter); });
        else
            writeAnswer(closeAfter);
    }

    void writeAnswer(bool closeAfter)
    {
        const ScriptedAnswer& answer = m_answer;
        ResponseHead response(answer.status, answer.reasonPhrase);
        if (!answer.contentType.isEmpty() &&
            HeaderFields::count(answer.headers, "Content-Type") == 0)
            response.add("Content-Type", answer.contentType);
        if (answer.declareLength && HeaderFields::count(answer.headers, "Content-Length") == 0)
            response.add("Content-Length", QByteArray::number(answer.body.size()));
        // Without a declared length, only the end of the connection tells the client where the
        // body ends.
        const bool close = closeAfter || !answer.declareLength;
        if (close)
            response.add("Connection", "close");
        for (const auto& [name, value] : answer.headers)
            response.add(name, value);
        const QByteArray head = response.toByteArray();

        if (answer.behaviour == ScriptedAnswer::Behaviour::StallBody) {
            // Content-Length still names the whole body: with 10 bytes and a stall after 4, the
            // client waits for the other 6.
            m_socket->write(head + answer.body.left(answer.stallAfterBodyBytes));
            return;
        }
        if (answer.behaviour == ScriptedAnswer::Behaviour::Drip) {
            m_socket->write(head);
            auto* drip = new QTimer(this);
            // The counter lives in the lambda, hence mutable. At 200 ms, a 3-byte body goes out at
            // about 200, 400 and 600 ms, and the connection closes at 800. m_answer cannot change
            // meanwhile, because m_busy stays set.
            connect(drip, &QTimer::timeout, this, [this, drip, sent = qsizetype(0)]() mutable {
                if (sent >= m_answer.body.size()) {
                    drip->stop();
                    m_socket->disconnectFromHost();
                    return;
                }
                m_socket->write(m_answer.body.mid(sent++, 1));
            });
            drip->start(answer.dripInterval);
            return;
        }
        m_socket->write(head + answer.body);
        if (close) {
            // Pending bytes are still written before the socket closes, unlike with abort.
            m_socket->disconnectFromHost();
            return;
        }
        m_busy = false;
        // The next request may already be in the buffer, with no readyRead left to announce it.
        processBuffer();
    }

    ScriptedHttpServer* m_server;
    QTcpSocket* m_socket;
    QByteArray m_buffer;
    RecordedRequest m_request;
    ScriptedAnswer m_answer;
    qint64 m_bodyLength = 0;
    bool m_headRead = false;
    bool m_busy = false;
    bool m_stoppedReading = false;
};

ScriptedHttpServer::ScriptedHttpServer(QObject* parent) : QObject(parent)
{
    setUp(std::nullopt);
}

ScriptedHttpServer::ScriptedHttpServer(const QSslConfiguration& tls, QObject* parent)
    : QObject(parent), m_tls(true)
{
    setUp(tls);
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

void ScriptedHttpServer::setUp(const std::optional<QSslConfiguration>& tls)
{
    m_defaultAnswer = ScriptedAnswer::text("not scripted", 404);
    if (tls && TlsRelayLink::isAvailable()) {
        // Plain here; the relay serves the TLS port and counts the failed handshakes.
        m_server = LoopbackListener::listen(0, std::nullopt, this);
        m_relay = new TlsRelayLink(m_server->serverPort(), *tls, this);
        // Only a warning: the object stays usable, and isListening reports the failure.
        if (m_relay->port() == 0)
            qWarning("ScriptedHttpServer: %s", qPrintable(m_relay->errorString()));
        connect(m_relay, &TlsRelayLink::handshakeFailed, this,
                [this] { ++m_failedHandshakeCount; });
    } else {
        m_server = LoopbackListener::listen(0, tls, this);
    }
    // The cast gives null for a plain listener, so this counts failures only where the listener
    // does TLS itself.
    if (auto* sslServer = qobject_cast<QSslServer*>(m_server))
        connect(sslServer, &QSslServer::errorOccurred, this,
                [this](QSslSocket*, QAbstractSocket::SocketError) { ++m_failedHandshakeCount; });
    // Unlike newConnection, this signal means that a socket is in the pending queue; QSslServer
    // puts it there after the handshake.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this,
            &ScriptedHttpServer::acceptConnections);
}

bool ScriptedHttpServer::isListening() const
{
    return m_server->isListening() && (!m_relay || m_relay->port() != 0);
}

quint16 ScriptedHttpServer::port() const
{
    return m_relay ? m_relay->port() : m_server->serverPort();
}

QUrl ScriptedHttpServer::url(const QString& pathAndQuery, const QString& host) const
{
    // The path goes in last, so that a "%20" in it is not taken for a place marker by a later arg.
    return QUrl(QStringLiteral("%1://%2:%3%4")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), host)
                    .arg(port())
                    .arg(pathAndQuery));
}

void ScriptedHttpServer::setAnswer(const QByteArray& path, const ScriptedAnswer& answer)
{
    m_answers.insert(path, answer);
}

void ScriptedHttpServer::setDefaultAnswer(const ScriptedAnswer& answer)
{
    m_defaultAnswer = answer;
}

ScriptedAnswer ScriptedHttpServer::answerFor(const QByteArray& path) const
{
    return m_answers.value(path, m_defaultAnswer);
}

void ScriptedHttpServer::releaseHeldAnswers()
{
    emit heldAnswersReleased();
}

RecordedRequest ScriptedHttpServer::lastRequest() const
{
    return m_requests.isEmpty() ? RecordedRequest() : m_requests.constLast();
}

void ScriptedHttpServer::acceptConnections()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connectionCount;
        new Connection(this, socket); // a child of this server; ends with its socket
    }
}

void ScriptedHttpServer::closeConnections()
{
    // The search is recursive, since the sockets sit below their Connection, and the returned list
    // is unaffected by objects that go away during the loop.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->disconnectFromHost();
}

void ScriptedHttpServer::record(const RecordedRequest& request)
{
    m_requests.append(request);
}
