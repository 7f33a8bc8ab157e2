#include "platform/http/http_exchange.h"

#include "platform/errors/plain_exception.h"
#include "platform/errors/socket_exception.h"
#include "platform/http/http_origin.h"
#include "platform/http/one_shot_body_device.h"
#include "platform/http/response_decoding.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

const QString kContentType = QStringLiteral("Content-Type");
const QString kContentLength = QStringLiteral("content-length");

// Built in, before every added interceptor: a body says what it is unless the request
// already does. A multipart body always names its own boundary, replacing a default
// "multipart/form-data" without one.
void applyImpliedContentType(HttpRequest& request)
{
    if (const auto* form = std::get_if<MultipartFormData>(&request.body)) {
        request.headers.set(kContentType, form->contentType());
    } else if (const auto* raw = std::get_if<HttpRawBody>(&request.body)) {
        if (!raw->contentType.isEmpty())
            request.headers.set(kContentType, raw->contentType);
        else if (!request.headers.value(kContentType))
            request.headers.set(kContentType, QStringLiteral("application/octet-stream"));
    } else if (std::holds_alternative<boost::json::value>(request.body)) {
        if (!request.headers.value(kContentType))
            request.headers.set(kContentType, QStringLiteral("application/json"));
    }
    if (hasHttpBody(request.body))
        request.headers.set(kContentLength, QString::number(encodedHttpBodySize(request.body)));
}

void startIfPositive(QTimer& timer, std::chrono::milliseconds timeout)
{
    if (timeout.count() > 0)
        timer.start(timeout);
}

QString milliseconds(std::chrono::milliseconds timeout)
{
    return QStringLiteral("%1 ms").arg(timeout.count());
}

bool isTransportError(QNetworkReply::NetworkError error)
{
    // Below 200: network layer and proxy errors; 3xx codes: protocol errors. The others
    // (content and server errors) come with a complete HTTP answer, and so does the protocol
    // error Qt reports for a 400 answer.
    const int code = static_cast<int>(error);
    if (error == QNetworkReply::ProtocolInvalidOperationError)
        return false;
    return (code > 0 && code < 200) || (code >= 301 && code <= 399);
}

} // namespace

HttpExchange::HttpExchange(QNetworkAccessManager* network, HttpRequest request,
                           std::vector<std::shared_ptr<HttpInterceptor>> interceptors)
    : QObject(network), m_network(network), m_request(std::move(request)),
      m_interceptors(std::move(interceptors))
{
    for (QTimer* timer : {&m_connectTimer, &m_sendTimer, &m_receiveTimer, &m_deadlineTimer})
        timer->setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this,
            [this] { onTimeout(HttpFailureKind::ConnectionTimeout); });
    connect(&m_sendTimer, &QTimer::timeout, this,
            [this] { onTimeout(HttpFailureKind::SendTimeout); });
    connect(&m_receiveTimer, &QTimer::timeout, this,
            [this] { onTimeout(HttpFailureKind::ReceiveTimeout); });
    connect(&m_deadlineTimer, &QTimer::timeout, this, &HttpExchange::onDeadline);
}

HttpExchange::~HttpExchange()
{
    // The network manager is going away with the request still running: the caller is
    // cancelled by the unfinished promise. Nothing must call back into this object.
    if (m_reply)
        m_reply->disconnect(this);
}

QFuture<HttpResponse> HttpExchange::start()
{
    m_promise.start();
    QFuture<HttpResponse> future = m_promise.future();
    connect(&m_callerWatch, &QFutureWatcherBase::canceled, this, &HttpExchange::onCallerCancelled);
    m_callerWatch.setFuture(future);
    runRequestHooks();
    return future;
}

void HttpExchange::runRequestHooks()
{
    applyImpliedContentType(m_request);
    for (const auto& interceptor : m_interceptors) {
        InterceptorHandler handler;
        try {
            interceptor->onRequest(m_request, handler);
        } catch (...) {
            fail(hookFailure(std::current_exception(), std::nullopt));
            return;
        }
        if (endedBy(handler))
            return;
    }
    dispatch();
}

void HttpExchange::dispatch()
{
    if (!m_network) {
        fail(HttpFailure(HttpFailureKind::Other, m_request,
                         QStringLiteral("The network access manager is gone")));
        return;
    }
    // An interceptor may have moved the request to another origin.
    stripBaseOriginOnlyHeaders(m_request);
    const HttpOptions& options = m_request.options;
    m_maxAnswerBytes = m_request.maxAnswerBytes.value_or(options.maxAnswerBytes);

    QNetworkRequest request(m_request.url);
    // HTTP/1.1 only: the connection and upload signals the time-outs rely on behave
    // differently over HTTP/2.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    for (const HttpHeaders::Entry& header : m_request.headers) {
        if (header.value && header.name.compare(kContentLength, Qt::CaseInsensitive) != 0)
            request.setRawHeader(header.name.toLatin1(), header.value->toLatin1());
    }
    if (!options.persistentConnection)
        request.setRawHeader("Connection", "close");

    QNetworkReply* reply = sendOnNetwork(request);
    reply->setParent(this);
    m_reply = reply;
    // Past the limit the manager stops reading from the socket, so an endless answer cannot
    // fill memory before checkAnswerSize() sees it.
    if (m_maxAnswerBytes > 0)
        reply->setReadBufferSize(m_maxAnswerBytes + 1);
    connect(reply, &QNetworkReply::encrypted, this, &HttpExchange::markConnected);
    connect(reply, &QNetworkReply::requestSent, this, &HttpExchange::markConnected);
    connect(reply, &QNetworkReply::uploadProgress, this, &HttpExchange::onUploadProgress);
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpExchange::onAnswerActivity);
    connect(reply, &QNetworkReply::readyRead, this, &HttpExchange::onAnswerActivity);
    connect(reply, &QNetworkReply::sslErrors, this,
            [this](const QList<QSslError>& errors) { m_sslErrors = errors; });
    connect(reply, &QNetworkReply::finished, this, &HttpExchange::onFinished);
    startIfPositive(m_connectTimer, options.connectTimeout);
    startIfPositive(m_deadlineTimer, options.deadline);
}

QNetworkReply* HttpExchange::sendOnNetwork(QNetworkRequest& request)
{
    const QByteArray& method = m_request.method;
    if (method == "GET")
        return m_network->get(request);
    if (method == "HEAD")
        return m_network->head(request);
    if (method == "DELETE" && !hasHttpBody(m_request.body))
        return m_network->deleteResource(request);
    // A body the manager cannot rewind, so it never sends the request a second time on its
    // own after a connection closed early; an empty one too, stating its length, since some
    // servers refuse a POST without one.
    auto* body = new OneShotBodyDevice(encodeHttpBodyChunks(m_request.body), this);
    m_bodySize = body->size();
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    if (m_bodySize > 0)
        m_request.headers.set(kContentLength, QString::number(body->size()));
    return m_network->sendCustomRequest(request, method, body);
}

void HttpExchange::markConnected()
{
    if (m_connected)
        return;
    m_connected = true;
    m_connectTimer.stop();
    // Without a body the request is on its way as soon as the connection is open.
    if (m_bodySize == 0)
        startReceiving();
    else if (!m_receiving)
        startIfPositive(m_sendTimer, m_request.options.sendTimeout);
}

void HttpExchange::startReceiving()
{
    if (m_receiving)
        return;
    m_receiving = true;
    m_sendTimer.stop();
    startIfPositive(m_receiveTimer, m_request.options.receiveTimeout);
}

void HttpExchange::onUploadProgress(qint64 sent, qint64)
{
    if (sent <= 0 || m_receiving)
        return;
    markConnected();
    // The manager's total is what it has read of a streamed body so far, not the body's size.
    if (sent >= m_bodySize)
        startReceiving();
    else
        startIfPositive(m_sendTimer, m_request.options.sendTimeout);
}

void HttpExchange::onAnswerActivity()
{
    markConnected();
    m_receiving = true;
    m_sendTimer.stop();
    startIfPositive(m_receiveTimer, m_request.options.receiveTimeout);
    checkAnswerSize();
    collectAnswer();
}

void HttpExchange::collectAnswer()
{
    const qint64 available = m_reply && !m_abortFailure ? m_reply->bytesAvailable() : 0;
    if (available <= 0)
        return;
    if (m_answer.capacity() == 0) {
        // One allocation for an answer that declares its size; checkAnswerSize() has refused
        // one above the limit already.
        const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > 0)
            m_answer.reserve(declared.toLongLong());
    }
    // Read straight into place: readAll() would make each piece a buffer of its own first.
    const qsizetype before = m_answer.size();
    m_answer.resize(before + available);
    const qint64 read = m_reply->read(m_answer.data() + before, available);
    m_answer.resize(before + std::max<qint64>(read, 0));
}

void HttpExchange::checkAnswerSize()
{
    if (m_maxAnswerBytes <= 0 || !m_reply)
        return;
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 size = std::max(declared.isValid() ? declared.toLongLong() : 0,
                                 m_answer.size() + m_reply->bytesAvailable());
    if (size > m_maxAnswerBytes)
        abortWith(HttpFailure(HttpFailureKind::Other, m_request,
                              QStringLiteral("The answer is larger than the limit of %1 bytes")
                                  .arg(m_maxAnswerBytes)));
}

void HttpExchange::onTimeout(HttpFailureKind kind)
{
    abortWith(abortFailure(kind));
}

void HttpExchange::onDeadline()
{
    abortWith(HttpFailure(HttpFailureKind::ReceiveTimeout, m_request,
                          QStringLiteral("The request did not end within %1")
                              .arg(milliseconds(m_request.options.deadline))));
}

void HttpExchange::onCallerCancelled()
{
    abortWith(abortFailure(HttpFailureKind::Cancelled));
}

void HttpExchange::abortWith(HttpFailure failure)
{
    if (m_ended || m_replyFinished || !m_reply || m_abortFailure)
        return;
    m_abortFailure = std::move(failure);
    m_reply->abort();
}

void HttpExchange::onFinished()
{
    if (m_replyFinished)
        return;
    m_replyFinished = true;
    for (QTimer* timer : {&m_connectTimer, &m_sendTimer, &m_receiveTimer, &m_deadlineTimer})
        timer->stop();
    QNetworkReply* reply = m_reply;

    if (m_abortFailure) {
        runErrorHooks(std::move(*m_abortFailure));
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportError(reply->error())) {
        runErrorHooks(transportFailure(reply->error(), reply->errorString()));
        return;
    }

    HttpResponse response;
    response.statusCode = status.toInt();
    response.statusMessage = QString::fromLatin1(
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.append(QString::fromLatin1(name), QString::fromLatin1(value));
    response.url = reply->url();
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid())
        response.redirectTarget = reply->url().resolved(target.toUrl());
    response.request = m_request;

    QByteArray bytes = std::exchange(m_answer, QByteArray());
    bytes.append(reply->readAll());
    const HttpOptions& options = m_request.options;
    const bool accepted =
        *response.statusCode >= options.minStatus && *response.statusCode <= options.maxStatus;
    const QString contentType = response.headers.value(kContentType).value_or(QString());
    if (!accepted && !options.receiveDataWhenStatusError) {
        onDecoded(std::move(response), {}, bytes);
    } else if (!isJsonContentType(contentType)) {
        onDecoded(std::move(response), {decodeTextBody(bytes), nullptr}, bytes);
    } else if (bytes.isEmpty()) {
        onDecoded(std::move(response), {}, bytes);
    } else if (accepted && m_request.deferJsonDecoding) {
        onDecoded(std::move(response), {JsonText{bytes}, nullptr}, bytes);
    } else {
        const JsonDecoder decoder = options.jsonDecoder ? options.jsonDecoder : parseJsonText;
        auto decode = [decoder, bytes]() -> DecodedBody {
            try {
                return {decoder(std::string_view(bytes.constData(), bytes.size())), nullptr};
            } catch (...) {
                return {std::monostate(), std::current_exception()};
            }
        };
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 size = declared.isValid() ? declared.toLongLong() : bytes.size();
        if (size < kOffThreadJsonDecodeSize) {
            onDecoded(std::move(response), decode(), bytes);
        } else {
            // Bound through a watcher owned by this object rather than then(this, ...): should
            // the request be torn down meanwhile, the watcher goes with it and nothing is
            // called (Qt 6.4's then() with a context asserts when the context is gone first).
            // The decoded value travels behind a pointer: a watcher hands out copies, and a
            // deep copy of a large JSON value here would stall this thread.
            using Shared = std::shared_ptr<DecodedBody>;
            auto* watcher = new QFutureWatcher<Shared>(this);
            connect(watcher, &QFutureWatcherBase::finished, this,
                    [this, watcher, response = std::move(response), bytes]() mutable {
                        watcher->deleteLater();
                        onDecoded(std::move(response), std::move(*watcher->result()), bytes);
                    });
            watcher->setFuture(
                QtConcurrent::run([decode] { return std::make_shared<DecodedBody>(decode()); }));
        }
    }
}

void HttpExchange::onDecoded(HttpResponse response, DecodedBody decoded, const QByteArray& bytes)
{
    const HttpOptions& options = m_request.options;
    const int status = *response.statusCode;
    const bool accepted = status >= options.minStatus && status <= options.maxStatus;
    if (decoded.error) {
        if (accepted) {
            // The answer claims JSON but is not: the caller cannot use it.
            runErrorHooks(HttpFailure(HttpFailureKind::Other, m_request,
                                      QStringLiteral("The answer is not valid JSON: ") +
                                          exceptionText(decoded.error),
                                      std::move(response), decoded.error));
            return;
        }
        // An error page that claims JSON: keep what the server said as text.
        decoded.body = decodeTextBody(bytes);
    }
    response.body = std::move(decoded.body);
    if (accepted) {
        runResponseHooks(std::move(response));
        return;
    }
    const QString message =
        QStringLiteral("The answer's status %1 %2 is outside the accepted range %3 to %4")
            .arg(status)
            .arg(response.statusMessage)
            .arg(options.minStatus)
            .arg(options.maxStatus);
    runErrorHooks(
        HttpFailure(HttpFailureKind::BadResponse, m_request, message, std::move(response)));
}

void HttpExchange::runResponseHooks(HttpResponse response)
{
    for (const auto& interceptor : m_interceptors) {
        InterceptorHandler handler;
        try {
            interceptor->onResponse(response, handler);
        } catch (...) {
            fail(hookFailure(std::current_exception(), response));
            return;
        }
        if (endedBy(handler))
            return;
    }
    complete(std::move(response));
}

bool HttpExchange::endedBy(InterceptorHandler& handler)
{
    switch (handler.decision()) {
    case InterceptorHandler::Decision::Next:
        return false;
    case InterceptorHandler::Decision::Resolve:
        complete(handler.takeResponse());
        return true;
    case InterceptorHandler::Decision::Reject:
        fail(handler.takeFailure());
        return true;
    case InterceptorHandler::Decision::Abandon:
        abandon();
        return true;
    }
    return false;
}

void HttpExchange::runErrorHooks(HttpFailure failure)
{
    for (const auto& interceptor : m_interceptors) {
        InterceptorHandler handler;
        try {
            interceptor->onError(failure, handler);
        } catch (...) {
            fail(hookFailure(std::current_exception(), failure.response()));
            return;
        }
        if (endedBy(handler))
            return;
    }
    fail(std::move(failure));
}

HttpFailure HttpExchange::hookFailure(std::exception_ptr error,
                                      std::optional<HttpResponse> response) const
{
    return HttpFailure(HttpFailureKind::Other, m_request,
                       QStringLiteral("An interceptor failed: ") + exceptionText(error),
                       std::move(response), error);
}

HttpFailure HttpExchange::transportFailure(QNetworkReply::NetworkError error,
                                           const QString& text) const
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError: {
        QStringList reasons;
        for (const QSslError& sslError : m_sslErrors)
            reasons.append(sslError.errorString());
        return HttpFailure(HttpFailureKind::BadCertificate, m_request,
                           QStringLiteral("The server's certificate was refused: ") +
                               (reasons.isEmpty() ? text : reasons.join(QStringLiteral("; "))),
                           std::nullopt,
                           std::make_exception_ptr(PlainException(text.toStdString())));
    }
    case QNetworkReply::ContentReSendError:
        // The connection closed before the answer; the request is not sent again, since the
        // service may have acted on it already (handed out a product, fired the camera).
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpFailure(HttpFailureKind::ConnectionError, m_request,
                           QStringLiteral("The connection failed: ") + text, std::nullopt,
                           std::make_exception_ptr(SocketException(text.toStdString())));
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpFailure(HttpFailureKind::ConnectionTimeout, m_request,
                           QStringLiteral("The connection timed out: ") + text);
    default:
        return HttpFailure(HttpFailureKind::Other, m_request, text, std::nullopt,
                           std::make_exception_ptr(PlainException(text.toStdString())));
    }
}

HttpFailure HttpExchange::abortFailure(HttpFailureKind kind) const
{
    const HttpOptions& options = m_request.options;
    switch (kind) {
    case HttpFailureKind::ConnectionTimeout:
        return HttpFailure(kind, m_request,
                           QStringLiteral("The connection was not open after %1")
                               .arg(milliseconds(options.connectTimeout)));
    case HttpFailureKind::SendTimeout:
        return HttpFailure(kind, m_request,
                           QStringLiteral("Sending the request body stalled for %1")
                               .arg(milliseconds(options.sendTimeout)));
    case HttpFailureKind::ReceiveTimeout:
        return HttpFailure(kind, m_request,
                           QStringLiteral("Waiting for the answer took longer than %1")
                               .arg(milliseconds(options.receiveTimeout)));
    default:
        return HttpFailure(HttpFailureKind::Cancelled, m_request,
                           QStringLiteral("The request was cancelled"));
    }
}

void HttpExchange::complete(HttpResponse response)
{
    if (m_ended)
        return;
    m_ended = true;
    m_promise.addResult(std::move(response));
    m_promise.finish();
    release();
}

void HttpExchange::fail(HttpFailure failure)
{
    if (m_ended)
        return;
    m_ended = true;
    m_promise.setException(std::make_exception_ptr(std::move(failure)));
    m_promise.finish();
    release();
}

void HttpExchange::abandon()
{
    // The promise dies unfinished with this object, which cancels the caller's future.
    m_ended = true;
    release();
}

void HttpExchange::release()
{
    for (QTimer* timer : {&m_connectTimer, &m_sendTimer, &m_receiveTimer, &m_deadlineTimer})
        timer->stop();
    m_callerWatch.disconnect(this);
    if (m_reply)
        m_reply->disconnect(this);
    deleteLater();
}
