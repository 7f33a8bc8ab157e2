#include "platform/http/socket_upload_reply.h"

#include "platform/http/socket_send_queue.h"

#include <QSslSocket>

#include <algorithm>
#include <cstring>

namespace {

// Small writes a few records ahead of the kernel keep encryption and the peer's reading
// overlapped; measured, larger pieces were slower on loopback, not faster.
constexpr qint64 kWritePiece = 16 * 1024;
constexpr qint64 kWriteAhead = 64 * 1024;
// How often the reply asks what the peer took while the kernel holds body bytes: well inside the
// shortest send time-out in use, at one system call a time.
constexpr std::chrono::milliseconds kPeerPoll{50};

bool isToken(const QByteArray& name)
{
    static const char kSeparators[] = "!#$%&'*+-.^_`|~";
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               (c != '\0' && std::strchr(kSeparators, c) != nullptr);
    });
}

bool isSafeValue(const QByteArray& value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
           status == 308;
}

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

SocketUploadReply::SocketUploadReply(const QNetworkRequest& request, const QByteArray& method,
                                     QByteArrayList body, const std::optional<QNetworkProxy>& proxy,
                                     qint64 maxAnswerBytes, QSslSocket* connection, QObject* parent)
    : QNetworkReply(parent), m_socket(connection ? connection : new QSslSocket(this)),
      m_body(std::move(body)), m_reader(method == "HEAD", maxAnswerBytes)
{
    m_socket->setParent(this);
    setRequest(request);
    setUrl(request.url());
    setOperation(method == "POST"  ? QNetworkAccessManager::PostOperation
                 : method == "PUT" ? QNetworkAccessManager::PutOperation
                                   : QNetworkAccessManager::CustomOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    for (const QByteArray& chunk : std::as_const(m_body))
        m_bodySize += chunk.size();
    m_requestHead = requestHead(method);

    const QUrl url = request.url();
    const bool https = url.scheme() == QLatin1String("https");
    const bool badHeader = m_requestHead.isEmpty();
    const bool badScheme = !https && url.scheme() != QLatin1String("http");
    if (badHeader || badScheme || !proxy) {
        const NetworkError error = badHeader   ? ProtocolFailure
                                   : badScheme ? ProtocolUnknownError
                                               : ProxyNotFoundError;
        const QString text = badHeader ? tr("A request header holds a character that would end it")
                             : badScheme ? tr("Protocol \"%1\" is unknown").arg(url.scheme())
                                         : tr("No suitable proxy found");
        // After the caller has connected to this reply, as the network manager's would fail.
        QMetaObject::invokeMethod(
            this, [this, error, text] { finishWithError(error, text); }, Qt::QueuedConnection);
        return;
    }

    connect(m_socket, &QSslSocket::connected, this, [this, https] {
        if (!https)
            onConnected();
    });
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        emit encrypted();
        onConnected();
    });
    connect(m_socket, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError>& errors) { emit sslErrors(errors); });
    connect(m_socket, &QSslSocket::bytesWritten, this, &SocketUploadReply::writeMore);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &SocketUploadReply::writeMore);
    connect(m_socket, &QSslSocket::readyRead, this, &SocketUploadReply::onReadyRead);
    connect(m_socket, &QSslSocket::errorOccurred, this, &SocketUploadReply::onSocketError);
    m_peerPoll.setInterval(kPeerPoll);
    connect(&m_peerPoll, &QTimer::timeout, this, &SocketUploadReply::reportProgress);

    if (connection) {
        // Already through its handshakes, or its signals are still to come.
        const bool ready = https ? connection->isEncrypted()
                                 : connection->state() == QAbstractSocket::ConnectedState;
        if (ready) {
            QMetaObject::invokeMethod(
                this,
                [this, https] {
                    if (isFinished())
                        return;
                    if (https)
                        emit encrypted();
                    onConnected();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    m_socket->setProxy(*proxy);
    if (https)
        m_socket->setSslConfiguration(request.sslConfiguration());
    // From the event loop: on Windows the socket can report a refused connection from within
    // connectToHost, which would finish this reply before the caller has connected to it.
    QMetaObject::invokeMethod(
        this,
        [this, https, url] {
            if (isFinished())
                return;
            if (https)
                m_socket->connectToHostEncrypted(url.host(), quint16(url.port(443)));
            else
                m_socket->connectToHost(url.host(), quint16(url.port(80)));
        },
        Qt::QueuedConnection);
}

SocketUploadReply::~SocketUploadReply()
{
    m_socket->disconnect(this);
}

QByteArray SocketUploadReply::requestHead(const QByteArray& method) const
{
    const QUrl url = request().url();
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        host += ':' + QByteArray::number(url.port());
    if (!isToken(method) || !isSafeValue(target))
        return {};

    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray& name : request().rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "content-length")
            continue;
        const QByteArray value = request().rawHeader(name);
        if (!isToken(name) || !isSafeValue(value))
            return {};
        head += name + ": " + value + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(m_bodySize) + "\r\n\r\n";
    return head;
}

void SocketUploadReply::onConnected()
{
    m_socket->write(m_requestHead);
    m_headWritten = true;
    if (m_bodySize == 0)
        emit requestSent();
    writeMore();
}

void SocketUploadReply::writeMore()
{
    if (!m_headWritten || isFinished())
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

void SocketUploadReply::reportProgress()
{
    if (isFinished() || m_taken == m_bodySize)
        return;
    // What Qt and the kernel still hold is not the peer's yet. The head and TLS framing held
    // with the body only make the count lag; it is exact once nothing is held.
    const qint64 held = m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
    const std::optional<qint64> queued =
        SocketSendQueue::unacknowledgedBytes(m_socket->socketDescriptor());
    const qint64 taken = queued ? std::clamp(m_sent - held - *queued, m_taken, m_sent) : m_sent;
    if (taken > m_taken) {
        m_taken = taken;
        emit uploadProgress(m_taken, m_bodySize);
        if (isFinished())
            return;
    }
    if (m_taken == m_bodySize) {
        m_peerPoll.stop();
        emit requestSent();
    } else if (queued && !m_peerPoll.isActive()) {
        m_peerPoll.start();
    }
}

void SocketUploadReply::onReadyRead()
{
    if (isFinished())
        return;
    const bool hadHead = m_reader.hasHead();
    QByteArrayList pieces = m_reader.read(m_socket->readAll());
    if (!hadHead && m_reader.hasHead()) {
        publishHead();
        // The caller may have ended the request on seeing the head (a declared length too large).
        if (isFinished())
            return;
    }
    if (m_reader.hasFailed()) {
        finishWithError(ProtocolFailure, m_reader.errorString());
        return;
    }
    if (!pieces.isEmpty()) {
        // Moved, so the caller's read takes the bytes without copying them first.
        for (QByteArray& piece : pieces) {
            if (m_answer.isEmpty())
                m_answer = std::move(piece);
            else
                m_answer += piece;
        }
        emit readyRead();
        if (isFinished())
            return;
    }
    if (m_reader.isComplete())
        finishAnswer();
}

void SocketUploadReply::publishHead()
{
    for (const HttpAnswerReader::Field& field : m_reader.fields())
        setRawHeader(field.name, field.value);
    const int status = m_reader.status();
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reader.reason());
    if (isRedirect(status) && hasRawHeader("Location"))
        setAttribute(QNetworkRequest::RedirectionTargetAttribute,
                     QUrl::fromEncoded(rawHeader("Location")));
    emit metaDataChanged();
}

void SocketUploadReply::onSocketError()
{
    if (isFinished())
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // What arrived before the close is still to be read; it may complete the answer.
        onReadyRead();
        if (isFinished())
            return;
        if (m_reader.closeInput()) {
            finishAnswer();
            return;
        }
    }
    finishWithError(replyError(error), m_socket->errorString());
}

void SocketUploadReply::finishAnswer()
{
    if (isFinished())
        return;
    endConnection();
    setFinished(true);
    emit readChannelFinished();
    emit finished();
}

void SocketUploadReply::finishWithError(NetworkError error, const QString& text)
{
    if (isFinished())
        return;
    endConnection();
    setError(error, text);
    setFinished(true);
    emit errorOccurred(error);
    emit finished();
}

void SocketUploadReply::endConnection()
{
    m_peerPoll.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    m_body.clear();
}

void SocketUploadReply::abort()
{
    finishWithError(OperationCanceledError, tr("Operation canceled"));
}

qint64 SocketUploadReply::bytesAvailable() const
{
    return m_answer.size() + QNetworkReply::bytesAvailable();
}

qint64 SocketUploadReply::readData(char* data, qint64 maxSize)
{
    const qint64 length = std::min<qint64>(maxSize, m_answer.size());
    if (length == 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, m_answer.constData(), size_t(length));
    m_answer.remove(0, length);
    return length;
}
