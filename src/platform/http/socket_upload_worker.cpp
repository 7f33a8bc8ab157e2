#include "platform/http/socket_upload_worker.h"

#include "platform/http/prepared_connection.h"
#include "platform/http/socket_send_queue.h"
#include "platform/memory/large_buffer.h"

#include <QSslSocket>

#include <algorithm>
#include <utility>

namespace {

// Small writes a few records ahead of the kernel keep encryption and the peer's reading
// overlapped; measured, larger pieces were slower on loopback, not faster.
constexpr qint64 kWritePiece = 16 * 1024;
constexpr qint64 kWriteAhead = 64 * 1024;
// The socket reads at most this far ahead of the answer's buffer. Unbounded, it read a photo in
// pieces of a megabyte, each in fresh memory: thousands of first-touch faults on a process's
// first photo, which cost more than the transfer itself.
constexpr qint64 kReadAhead = 256 * 1024;
// How often the worker asks what the peer took while the kernel holds body bytes: well inside the
// shortest send time-out in use, at one system call a time.
constexpr std::chrono::milliseconds kPeerPoll{50};
// Progress, either way, crosses to the window's thread at most this often (and once at the end):
// one queued call per 16 KiB piece cost that thread more than the whole upload should.
constexpr qint64 kProgressEveryMs = 5;

QNetworkReply::NetworkError replyError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::TemporaryNetworkFailureError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyProtocolError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

SocketUploadWorker::SocketUploadWorker(QUrl url, QSslConfiguration tls, QNetworkProxy proxy,
                                       bool headOnly, qint64 maxAnswerBytes, QByteArray requestHead,
                                       QByteArrayList body, PreparedConnection* connection)
    : m_url(std::move(url)), m_tls(std::move(tls)), m_proxy(std::move(proxy)),
      m_prepared(connection), m_requestHead(std::move(requestHead)), m_body(std::move(body)),
      m_maxAnswerBytes(maxAnswerBytes), m_reader(headOnly, maxAnswerBytes)
{
    for (const QByteArray& chunk : std::as_const(m_body))
        m_bodySize += chunk.size();
    m_peerPoll.setParent(this);
    m_peerPoll.setInterval(kPeerPoll);
}

SocketUploadWorker::~SocketUploadWorker()
{
    // Deleted on its own thread; the socket, its child, closes with it.
    if (m_socket)
        m_socket->disconnect(this);
}

void SocketUploadWorker::start()
{
    const bool https = m_url.scheme() == QLatin1String("https");
    // One opened ahead and spent meanwhile carried nothing: the request goes out on a new one.
    m_socket = m_prepared ? m_prepared->takeSocket() : nullptr;
    const bool prepared = m_socket != nullptr;
    if (!m_socket)
        m_socket = new QSslSocket;
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kReadAhead);
    connect(m_socket, &QSslSocket::connected, this, [this, https] {
        if (!https)
            onConnected();
    });
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        emit encrypted();
        onConnected();
    });
    // Never ignored here: the reply passes them on and the request fails on them.
    connect(m_socket, &QSslSocket::sslErrors, this, &SocketUploadWorker::sslErrors);
    connect(m_socket, &QSslSocket::bytesWritten, this, &SocketUploadWorker::writeMore);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &SocketUploadWorker::writeMore);
    connect(m_socket, &QSslSocket::readyRead, this, &SocketUploadWorker::onReadyRead);
    connect(m_socket, &QSslSocket::errorOccurred, this, &SocketUploadWorker::onSocketError);
    connect(&m_peerPoll, &QTimer::timeout, this, &SocketUploadWorker::reportProgress);

    if (prepared) {
        // Already through its handshakes, or its signals are still to come on this thread.
        const bool ready =
            https ? m_socket->isEncrypted() : m_socket->state() == QAbstractSocket::ConnectedState;
        if (ready) {
            if (https)
                emit encrypted();
            onConnected();
        }
        return;
    }
    m_socket->setProxy(m_proxy);
    if (https) {
        m_socket->setSslConfiguration(m_tls);
        m_socket->connectToHostEncrypted(m_url.host(), quint16(m_url.port(443)));
    } else {
        m_socket->connectToHost(m_url.host(), quint16(m_url.port(80)));
    }
}

void SocketUploadWorker::onConnected()
{
    if (m_ended || m_headWritten)
        return;
    m_socket->write(m_requestHead);
    m_headWritten = true;
    if (m_bodySize == 0)
        emit requestSent();
    writeMore();
}

void SocketUploadWorker::writeMore()
{
    if (!m_headWritten || m_ended)
        return;
    while (m_bodyChunk < m_body.size() &&
           m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < kWriteAhead) {
        QByteArray& chunk = m_body[m_bodyChunk];
        const qint64 length = std::min(kWritePiece, chunk.size() - m_bodyOffset);
        if (length > 0)
            m_socket->write(chunk.constData() + m_bodyOffset, length);
        m_bodyOffset += length;
        m_sent += length;
        if (m_bodyOffset == chunk.size()) {
            // A piece sent is a piece released: the photo need not outlive its upload.
            chunk = QByteArray();
            ++m_bodyChunk;
            m_bodyOffset = 0;
        }
    }
    reportProgress();
}

void SocketUploadWorker::reportProgress()
{
    if (m_ended || m_reported == m_bodySize)
        return;
    // What Qt and the kernel still hold is not the peer's yet. The head and TLS framing held
    // with the body only make the count lag; it is exact once nothing is held.
    const qint64 held = m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
    const std::optional<qint64> queued =
        SocketSendQueue::unacknowledgedBytes(m_socket->socketDescriptor());
    const qint64 taken = queued ? std::clamp(m_sent - held - *queued, m_taken, m_sent) : m_sent;
    m_taken = std::max(m_taken, taken);
    if (m_taken > m_reported && (m_taken == m_bodySize || !m_sinceReport.isValid() ||
                                 m_sinceReport.hasExpired(kProgressEveryMs))) {
        m_reported = m_taken;
        m_sinceReport.start();
        emit uploadProgress(m_taken, m_bodySize);
    }
    if (m_taken == m_bodySize) {
        m_peerPoll.stop();
        emit requestSent();
    } else if ((queued || m_taken > m_reported) && !m_peerPoll.isActive()) {
        // Also when a report was held back, so it goes out even if the writing stalls.
        m_peerPoll.start();
    }
}

void SocketUploadWorker::onReadyRead()
{
    if (m_ended)
        return;
    const bool hadHead = m_reader.hasHead();
    QByteArrayList pieces = m_reader.read(m_socket->readAll());
    if (!hadHead && m_reader.hasHead()) {
        Fields fields;
        fields.reserve(m_reader.fields().size());
        for (const HttpAnswerReader::Field& field : m_reader.fields())
            fields.append({field.name, field.value});
        emit headArrived(m_reader.status(), m_reader.reason(), fields);
        // Room for the whole body at once, but never for more than the limit allows: the length
        // is the peer's word.
        bool declared = false;
        const qint64 length = m_reader.field("content-length").toLongLong(&declared);
        if (!m_reader.hasFailed() && declared && length > 0 && length <= m_maxAnswerBytes) {
            m_answerTotal = length;
            LargeBuffer::reserveFaultedAhead(m_answer, length);
        }
    }
    if (m_reader.hasFailed()) {
        fail(QNetworkReply::ProtocolFailure, m_reader.errorString());
        return;
    }
    gather(pieces);
    if (m_reader.isComplete())
        completeAnswer();
}

void SocketUploadWorker::gather(const QByteArrayList& pieces)
{
    for (const QByteArray& piece : pieces)
        m_answer.append(piece);
    if (m_answer.size() > m_answerReported &&
        (!m_sinceAnswerReport.isValid() || m_sinceAnswerReport.hasExpired(kProgressEveryMs))) {
        m_answerReported = m_answer.size();
        m_sinceAnswerReport.start();
        emit answerProgress(m_answerReported, m_answerTotal);
    }
}

void SocketUploadWorker::completeAnswer()
{
    endConnection();
    if (m_answer.size() > m_answerReported)
        emit answerProgress(m_answer.size(), m_answerTotal);
    emit answerComplete(std::exchange(m_answer, QByteArray()));
}

void SocketUploadWorker::onSocketError()
{
    if (m_ended)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // What arrived before the close is still to be read; it may complete the answer.
        onReadyRead();
        if (m_ended)
            return;
        if (m_reader.closeInput()) {
            completeAnswer();
            return;
        }
    }
    fail(replyError(error), m_socket->errorString());
}

void SocketUploadWorker::fail(QNetworkReply::NetworkError error, const QString& text)
{
    endConnection();
    emit failed(error, text);
}

void SocketUploadWorker::endConnection()
{
    m_ended = true;
    m_peerPoll.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    m_body.clear();
}
