/*
 * Serves HTTP/1.1 on a loopback port, plain or over TLS, records the requests it reads and replies
 * with the answer scripted for their path. The server object holds answers and recordings; an
 * accepted socket gets a Connection, which buffers incoming bytes, parses a head, waits for the
 * body, records the request and then replies. A connection works on one request at a time, and
 * bytes that arrive meanwhile wait. The answer is looked up as soon as the head is complete, so it
 * must be scripted before that. Signals drive all of this, so the event loop has to run.
 */
#include "support/scripted_http_server.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// One accepted connection: reads requests one after another and answers each as scripted.
class ScriptedHttpServer::Connection : public QObject {
public:
    Connection(ScriptedHttpServer* server, QTcpSocket* socket)
        : QObject(server), m_server(server), m_socket(socket)
    {
        // As a child the socket is freed with the connection, which deletes itself on disconnect.
        // Delayed, held and dripping replies use the connection as their context, so they lapse
        // with it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readMore);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // Bytes that came in before the signal was connected may not be announced again, so they
        // are fetched now.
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
        // A head can be complete long before its body. m_headRead keeps the place between calls,
        // so a head is parsed and its answer looked up once per request.
        while (!m_busy) {
            if (!m_headRead) {
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                parseHead(m_buffer.left(end));
                m_buffer.remove(0, end + 4);
                m_headRead = true;
                m_answer = m_server->answerFor(m_request.path());
                if (m_answer.behaviour == ScriptedAnswer::Behaviour::NeverReadBody) {
                    // Stop taking bytes off the socket, so the client's writes back up.
                    m_stoppedReading = true;
                    m_busy = true;
                    m_socket->setReadBufferSize(1);
                    // Records just the body bytes that came along with the head: with a declared
                    // length of 1000 and 200 bytes buffered, the body holds 200 and bodyComplete
                    // is false.
                    m_request.body = m_buffer.left(m_bodyLength);
                    m_request.bodyComplete = m_request.body.size() == m_bodyLength;
                    m_server->record(m_request);
                    return;
                }
            }
            if (m_buffer.size() < m_bodyLength)
                return;
            m_request.body = m_buffer.left(m_bodyLength);
            m_buffer.remove(0, m_bodyLength);
            // The state is made ready for the next head before replying, because writeAnswer() may
            // call this method again and work through further buffered requests in a nested call.
            m_headRead = false;
            m_busy = true;
            const bool closeAfter =
                m_request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
            m_server->record(m_request);
            respond(closeAfter);
        }
    }

    void parseHead(const QByteArray& head)
    {
        m_request = RecordedRequest();
        const QList<QByteArray> lines = head.split('\n');
        // value() gives an empty string where a word is missing, so a malformed request line
        // leaves method or target empty instead of failing on an index.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        m_request.method = requestLine.value(0);
        m_request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                m_request.headers.append(
                    {line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A missing or unreadable length converts to 0, so such a request counts as complete at
        // the end of its head.
        m_bodyLength = m_request.header("Content-Length").toLongLong();
    }

    void respond(bool closeAfter)
    {
        switch (m_answer.behaviour) {
        case ScriptedAnswer::Behaviour::NeverAnswer:
        case ScriptedAnswer::Behaviour::NeverReadBody:
            // m_busy stays set, so the connection remains open and later requests on it are
            // buffered but get no reply.
            return;
        case ScriptedAnswer::Behaviour::DropConnection:
            // abort() closes at once and discards unsent bytes, so the client sees the connection
            // end without a response.
            m_socket->abort();
            deleteLater();
            return;
        case ScriptedAnswer::Behaviour::HoldUntilReleased:
            // Single-shot, so a second release does not write the same answer again. The scripted
            // delay does not apply to a held answer.
            connect(
                m_server, &ScriptedHttpServer::heldAnswersReleased, this,
                [this, closeAfter] { writeAnswer(closeAfter); }, Qt::SingleShotConnection);
            return;
        case ScriptedAnswer::Behaviour::Answer:
        case ScriptedAnswer::Behaviour::StallBody:
        case ScriptedAnswer::Behaviour::Drip:
            break;
        }
        if (m_answer.delay.count() > 0)
            QTimer::singleShot(m_answer.delay, this,
                               [this, closeAfter] { writeAnswer(closeAfter); });
        else
            writeAnswer(closeAfter);
    }

    void writeAnswer(bool closeAfter)
    {
        const ScriptedAnswer& answer = m_answer;
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
            (answer.reasonPhrase.isEmpty() ? reasonPhrase(answer.status) : answer.reasonPhrase) +
            "\r\n";
        // A scripted header takes the place of the generated one, so no duplicate goes out, and a
        // test can declare a length that differs from the body.
        if (!answer.contentType.isEmpty() && headerCount(answer.headers, "Content-Type") == 0)
            head += "Content-Type: " + answer.contentType + "\r\n";
        if (answer.declareLength && headerCount(answer.headers, "Content-Length") == 0)
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        // Without a declared length, closing the connection is what tells the client that the body
        // has ended.
        const bool close = closeAfter || !answer.declareLength;
        if (close)
            head += "Connection: close\r\n";
        for (const auto& [name, value] : answer.headers)
            head += name + ": " + value + "\r\n";
        head += "\r\n";

        if (answer.behaviour == ScriptedAnswer::Behaviour::StallBody) {
            // With 100 bytes declared and a stall after 10, the client is left waiting for 90 on a
            // connection that stays open.
            m_socket->write(head + answer.body.left(answer.stallAfterBodyBytes));
            return;
        }
        if (answer.behaviour == ScriptedAnswer::Behaviour::Drip) {
            m_socket->write(head);
            auto* drip = new QTimer(this);
            // `sent` lives in the mutable lambda and moves on by one byte per tick. A 3-byte body
            // takes three ticks, and the fourth closes the connection.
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
            m_socket->disconnectFromHost();
            return;
        }
        // Requests that arrived during this reply were buffered without being processed, so they
        // are taken up here rather than at the next readyRead.
        m_busy = false;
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
    setUp(new QTcpServer(this));
}

ScriptedHttpServer::ScriptedHttpServer(const QSslConfiguration& tls, QObject* parent)
    : QObject(parent), m_tls(true)
{
    auto* server = new QSslServer(this);
    server->setSslConfiguration(tls);
    // QSslServer hands a socket over once its handshake has succeeded, so a failed one gets no
    // Connection and shows up in this count instead.
    connect(server, &QSslServer::errorOccurred, this,
            [this](QSslSocket*, QAbstractSocket::SocketError) { ++m_failedHandshakeCount; });
    setUp(server);
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

void ScriptedHttpServer::setUp(QTcpServer* server)
{
    m_server = server;
    m_defaultAnswer = ScriptedAnswer::text("not scripted", 404);
    connect(server, &QTcpServer::pendingConnectionAvailable, this,
            &ScriptedHttpServer::acceptConnections);
    // Port 0 lets the system pick a free port, which port() then reports; whether listening worked
    // is left to isListening().
    server->listen(QHostAddress::LocalHost, 0);
}

bool ScriptedHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 ScriptedHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl ScriptedHttpServer::url(const QString& pathAndQuery, const QString& host) const
{
    // The path is filled in last, so a sequence such as `%20` in it is not taken for a
    // placeholder.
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
    // Reaches the requests held at this moment; one that arrives later waits for the next call.
    emit heldAnswersReleased();
}

RecordedRequest ScriptedHttpServer::lastRequest() const
{
    // Before the first recording this is a blank request with an empty method and target.
    return m_requests.isEmpty() ? RecordedRequest() : m_requests.constLast();
}

void ScriptedHttpServer::acceptConnections()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection())
        new Connection(this, socket); // a child of this server; ends with its socket
}

void ScriptedHttpServer::record(const RecordedRequest& request)
{
    m_requests.append(request);
}
