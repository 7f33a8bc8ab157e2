/*
 * Builds the request head, hands it with the body and any prepared connection to a worker on
 * another thread, and turns the worker's queued signals into the reply's own. The constructor
 * either starts the worker or queues a failure. finishAnswer() or finishWithError() then ends the
 * reply; both let the worker go first, and the finished state makes whatever still arrives do
 * nothing. The answer waits in m_answer until the caller reads or takes it.
 */
#include "platform/http/socket_upload_reply.h"

#include "platform/http/prepared_connection.h"
#include "platform/http/socket_upload_worker.h"

#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

bool isToken(const QByteArray& name)
{
    static const char kSeparators[] = "!#$%&'*+-.^_`|~";
    // strchr() also finds the string's terminating zero, so without its own test '\0' would pass
    // as a token character.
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
    // 300 and 304 are left out: a Location header on those sets no redirection target.
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
           status == 308;
}

} // namespace

SocketUploadReply::SocketUploadReply(const QNetworkRequest& request, const QByteArray& method,
                                     QByteArrayList body, const std::optional<QNetworkProxy>& proxy,
                                     qint64 maxAnswerBytes, PreparedConnection* connection,
                                     QObject* parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    // Methods other than POST and PUT, GET included, count as custom; the server sees the method's
    // text from the head.
    setOperation(method == "POST"  ? QNetworkAccessManager::PostOperation
                 : method == "PUT" ? QNetworkAccessManager::PutOperation
                                   : QNetworkAccessManager::CustomOperation);
    // Unbuffered, so reads go straight to readData() and QIODevice holds back no bytes that
    // takeAnswer() would then miss.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    qint64 bodySize = 0;
    for (const QByteArray& chunk : std::as_const(body))
        bodySize += chunk.size();
    QByteArray head = requestHead(method, bodySize);

    if (connection) {
        // Ended by this reply like one of its own; its end closes the connection if unused.
        m_thread = connection->thread();
        // The thread was a child of PreparedConnections; left there, it would be destroyed with
        // that object while the upload runs.
        m_thread->setParent(this);
    }
    const QUrl url = request.url();
    const bool https = url.scheme() == QLatin1String("https");
    const bool badHeader = head.isEmpty();
    const bool badScheme = !https && url.scheme() != QLatin1String("http");
    if (badHeader || badScheme || !proxy) {
        // Nothing is sent; a connection handed over closes now.
        if (m_thread)
            m_thread->quit();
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

    if (!m_thread) {
        m_thread = new QThread(this);
        m_thread->setObjectName(QStringLiteral("upload"));
    }
    m_worker = new SocketUploadWorker(url, request.sslConfiguration(), *proxy, method == "HEAD",
                                      maxAnswerBytes, std::move(head), std::move(body), connection);
    // Works only because the worker was created without a parent: Qt refuses to move an object
    // that has one.
    m_worker->moveToThread(m_thread);
    // With no parent, the worker is freed only by this. Qt still carries out deferred deletions
    // for a thread whose event loop has just ended.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);

    // Everything below arrives queued; whatever comes after this reply finished is dropped.
    connect(m_worker, &SocketUploadWorker::encrypted, this, [this] {
        if (!isFinished())
            emit encrypted();
    });
    connect(m_worker, &SocketUploadWorker::sslErrors, this, [this](const QList<QSslError>& errors) {
        if (!isFinished())
            emit sslErrors(errors);
    });
    connect(m_worker, &SocketUploadWorker::uploadProgress, this,
            [this](qint64 taken, qint64 total) {
                if (!isFinished())
                    emit uploadProgress(taken, total);
            });
    connect(m_worker, &SocketUploadWorker::requestSent, this, [this] {
        if (!isFinished())
            emit requestSent();
    });
    connect(m_worker, &SocketUploadWorker::headArrived, this, &SocketUploadReply::onHead);
    connect(m_worker, &SocketUploadWorker::answerProgress, this,
            [this](qint64 received, qint64 total) {
                if (!isFinished())
                    emit downloadProgress(received, total);
            });
    connect(m_worker, &SocketUploadWorker::answerComplete, this, &SocketUploadReply::finishAnswer);
    connect(m_worker, &SocketUploadWorker::failed, this, &SocketUploadReply::finishWithError);

    if (!connection)
        m_thread->start();
    // Connecting from the worker's event loop also means a connection refused at once (as
    // Windows can report it) reaches the caller only after it has connected to this reply.
    QMetaObject::invokeMethod(m_worker, &SocketUploadWorker::start, Qt::QueuedConnection);
}

SocketUploadReply::~SocketUploadReply()
{
    // Does nothing if the worker is already gone or was never created; the thread, if there is
    // one, has then been told to quit before. The wait is needed because destroying a QThread that
    // still runs ends the program.
    releaseWorker();
    if (m_thread)
        m_thread->wait();
}

QByteArray SocketUploadReply::requestHead(const QByteArray& method, qint64 bodySize) const
{
    const QUrl url = request().url();
    // Fully encoded, the path is plain ASCII, so toLatin1() loses nothing.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // A colon here means an IPv6 address, which needs brackets to keep it apart from the port:
    // "::1" on port 8080 becomes "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        host += ':' + QByteArray::number(url.port());
    // The empty result makes the constructor fail the request with ProtocolFailure before anything
    // is sent.
    if (!isToken(method) || !isSafeValue(target))
        return {};

    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray& name : request().rawHeaderList()) {
        const QByteArray lower = name.toLower();
        // Both are written by this method. A caller's copy would send them twice, and a different
        // length would misplace the end of the body.
        if (lower == "host" || lower == "content-length")
            continue;
        const QByteArray value = request().rawHeader(name);
        if (!isToken(name) || !isSafeValue(value))
            return {};
        head += name + ": " + value + "\r\n";
    }
    // Written for an empty body too, as "Content-Length: 0". The blank line ends the head, so the
    // body's bytes must follow directly.
    head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n\r\n";
    return head;
}

void SocketUploadReply::onHead(int status, const QByteArray& reason,
                               const QList<QPair<QByteArray, QByteArray>>& fields)
{
    if (isFinished())
        return;
    // setRawHeader() replaces an earlier value, so of a repeated field the last one stays.
    for (const auto& [name, value] : fields)
        setRawHeader(name, value);
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
    // The redirect is only recorded, not followed. The target is kept as the server sent it and
    // may be relative to the request's URL.
    if (isRedirect(status) && hasRawHeader("Location"))
        setAttribute(QNetworkRequest::RedirectionTargetAttribute,
                     QUrl::fromEncoded(rawHeader("Location")));
    emit metaDataChanged();
}

void SocketUploadReply::finishAnswer(const QByteArray& body)
{
    if (isFinished())
        return;
    // The answer is stored before readyRead(), and the reply marked finished only after it: a slot
    // that reads there gets the bytes, then 0 once they run out. From setFinished() on, readData()
    // answers -1, the end of the data.
    releaseWorker();
    m_answer = body;
    if (!m_answer.isEmpty())
        emit readyRead();
    setFinished(true);
    emit readChannelFinished();
    emit finished();
}

void SocketUploadReply::finishWithError(NetworkError error, const QString& text)
{
    if (isFinished())
        return;
    // Error and finished state are set before the signals, so slots connected to either one see
    // both.
    releaseWorker();
    setError(error, text);
    setFinished(true);
    emit errorOccurred(error);
    emit finished();
}

void SocketUploadReply::releaseWorker()
{
    if (!m_worker)
        return;
    // This stops new signals, but calls already queued to this thread still arrive, which is why
    // the handlers test isFinished(). The pointer is cleared because the worker may be deleted at
    // any moment after quit().
    disconnect(m_worker, nullptr, this, nullptr);
    m_worker = nullptr;
    // The worker is deleted on its thread as the thread ends, which closes the socket.
    m_thread->quit();
}

void SocketUploadReply::abort()
{
    // Without effect once the reply has finished; otherwise finished() is emitted before this call
    // returns.
    finishWithError(OperationCanceledError, tr("Operation canceled"));
}

qint64 SocketUploadReply::bytesAvailable() const
{
    // The base class adds what QIODevice itself holds, such as bytes put back with ungetChar().
    return m_answer.size() + QNetworkReply::bytesAvailable();
}

qint64 SocketUploadReply::readData(char* data, qint64 maxSize)
{
    const qint64 length = std::min<qint64>(maxSize, m_answer.size());
    // 0 means nothing to read yet, -1 that nothing more will come.
    if (length == 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, m_answer.constData(), size_t(length));
    // What was read leaves the front: of 10 bytes read with maxSize 4, 6 remain for the next read
    // or takeAnswer().
    m_answer.remove(0, length);
    return length;
}
