#include "http_connection.h"

#include "capture_answer.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcConnection, "korvane.capture.http")

namespace {

// How much is read off the socket at a time, and how much Qt may read ahead of us: a client
// that sends faster than it is answered is held back by TCP, not by our memory.
constexpr qint64 kReadChunk = 4096;
constexpr qint64 kSocketReadBuffer = 16 * 1024;

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, Limits limits, Handler handler, QObject* parent)
    : QObject(parent), m_socket(socket), m_limits(limits), m_handler(std::move(handler)),
      m_reader(limits.request)
{
    socket->setParent(this);
    socket->setReadBufferSize(kSocketReadBuffer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::timedOut);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readRequests);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::written);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::end);
    m_waiting.start();
    // A client that connects has its request ready: the head's limit runs from now.
    m_timer.start(m_limits.headTimeout);
}

QByteArray HttpConnection::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

void HttpConnection::readRequests()
{
    while (m_state == State::Reading) {
        if (m_ahead.isEmpty()) {
            m_ahead = m_socket->read(kReadChunk);
            if (m_ahead.isEmpty())
                return;
        }
        const bool started = m_reader.started();
        m_ahead.remove(0, m_reader.feed(m_ahead));
        if (!started && m_idle) {
            // The next request has begun: from now on it gets the head's limit.
            m_idle = false;
            m_timer.start(m_limits.headTimeout);
        }
        if (m_reader.state() == HttpRequestReader::State::Complete) {
            dispatch();
        } else if (m_reader.state() == HttpRequestReader::State::Failed) {
            qCInfo(lcConnection).noquote()
                << "refused a request:" << m_reader.failureStatus() << m_reader.failureReason();
            m_state = State::Answering;
            answer(m_request, m_reader.failureStatus(),
                   CaptureAnswer::failure(m_reader.failureReason()), true);
        }
    }
}

void HttpConnection::dispatch()
{
    m_state = State::Answering;
    m_timer.stop();
    const quint64 request = ++m_request;
    QPointer<HttpConnection> self(this);
    m_handler(m_reader.head(), [self, request](int status, const QByteArray& body, bool close) {
        if (self)
            self->answer(request, status, body, close);
    });
}

void HttpConnection::answer(quint64 request, int status, const QByteArray& body, bool close)
{
    if (m_state != State::Answering || request != m_request)
        return;
    const bool complete = m_reader.state() == HttpRequestReader::State::Complete;
    const HttpRequestHead& head = m_reader.head();
    // A request that could not be read leaves the connection out of step: it ends.
    m_closeAfterAnswer = close || !complete || !head.keepAlive();
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n";
    if (m_closeAfterAnswer)
        out += "Connection: close\r\n";
    else if (head.minorVersion == 0)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    m_state = State::Sending;
    m_timer.start(m_limits.sendTimeout);
    m_socket->write(out);
    m_socket->write(body);
}

void HttpConnection::written()
{
    if (m_state != State::Sending)
        return;
    if (m_socket->bytesToWrite() > 0) {
        m_timer.start(m_limits.sendTimeout); // the client is taking it
        return;
    }
    if (m_closeAfterAnswer) {
        m_state = State::Closing;
        m_timer.start(m_limits.sendTimeout);
        m_socket->disconnectFromHost();
        return;
    }
    m_reader.next();
    m_state = State::Reading;
    m_idle = true;
    m_waiting.restart();
    m_timer.start(m_limits.idleTimeout);
    // The next request may be here already, read ahead or waiting in the socket.
    readRequests();
}

void HttpConnection::timedOut()
{
    if (m_state == State::Reading && m_reader.started()) {
        qCInfo(lcConnection) << "closing a connection whose request did not arrive within"
                             << m_limits.headTimeout.count() << "ms";
        m_state = State::Answering;
        answer(m_request, 408,
               CaptureAnswer::failure(QStringLiteral("The request did not arrive within %1 ms")
                                          .arg(m_limits.headTimeout.count())),
               true);
        return;
    }
    if (m_state == State::Reading) {
        // Nothing asked: a quiet close, as for any idle keep-alive connection.
        m_state = State::Closing;
        m_timer.start(m_limits.sendTimeout);
        m_socket->disconnectFromHost();
        return;
    }
    // An answer the client does not take, or a close it does not complete.
    qCInfo(lcConnection) << "dropping a connection that stopped taking its answer";
    drop();
}

void HttpConnection::drop()
{
    m_socket->abort();
    end();
}

void HttpConnection::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_state = State::Closing;
    m_timer.stop();
    emit finished(this);
    deleteLater();
}
