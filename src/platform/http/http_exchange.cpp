#include "platform/http/http_exchange.h"

#include "platform/http/exchange_failures.h"
#include "platform/http/http_origin.h"
#include "platform/http/one_shot_body_device.h"
#include "platform/http/prepared_connections.h"
#include "platform/http/request_proxy.h"
#include "platform/http/response_decoding.h"
#include "platform/http/socket_upload_reply.h"
#include "platform/http/tls_trust.h"
#include "platform/memory/large_buffer.h"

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

} // namespace

HttpExchange::HttpExchange(QNetworkAccessManager* network, HttpRequest request,
                           std::vector<std::shared_ptr<HttpInterceptor>> interceptors,
                           std::shared_ptr<PreparedConnections> prepared)
    : QObject(network), m_network(network), m_prepared(std::move(prepared)),
      m_request(std::move(request)), m_interceptors(std::move(interceptors)),
      m_timeouts([this](ExchangeTimeouts::Limit limit) {
          abortWith(ExchangeFailures::timedOut(m_request, limit));
      })
{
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
            fail(ExchangeFailures::hookFailed(m_request, std::current_exception(), std::nullopt));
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
        fail(ExchangeFailures::noNetwork(m_request));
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
    // Plain HTTP requests (the local capture service) never load the TLS library.
    if (options.tlsTrust && m_request.url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(options.tlsTrust->configuration());

    QNetworkReply* reply = sendOnNetwork(request);
    reply->setParent(this);
    m_reply = reply;
    // Past the limit the manager stops reading from the socket, so an endless answer cannot
    // fill memory before checkAnswerSize() sees it.
    if (m_maxAnswerBytes > 0)
        reply->setReadBufferSize(m_maxAnswerBytes + 1);
    connect(reply, &QNetworkReply::encrypted, this, [this] { m_timeouts.onConnected(); });
    connect(reply, &QNetworkReply::requestSent, this, [this] { m_timeouts.onConnected(); });
    connect(reply, &QNetworkReply::uploadProgress, this,
            [this](qint64 sent, qint64) { m_timeouts.onUploadProgress(sent); });
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpExchange::onAnswerActivity);
    connect(reply, &QNetworkReply::readyRead, this, &HttpExchange::onAnswerActivity);
    // An answer gathered on another thread arrives whole at the end; meanwhile this tells that
    // bytes keep coming.
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this] { m_timeouts.onAnswerActivity(); });
    connect(reply, &QNetworkReply::sslErrors, this,
            [this](const QList<QSslError>& errors) { m_sslErrors = errors; });
    connect(reply, &QNetworkReply::finished, this, &HttpExchange::onFinished);
    m_timeouts.start(options, m_bodySize);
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
    if (m_request.ownConnection ||
        (m_request.options.uploadOnOwnConnection && hasHttpBody(m_request.body))) {
        m_bodySize = encodedHttpBodySize(m_request.body);
        // Through the proxy the network manager would take, which a socket would not find alone.
        const std::optional<QNetworkProxy> proxy = RequestProxy::forUrl(*m_network, request.url());
        PreparedConnection* connection =
            m_prepared && proxy ? m_prepared->take(request.url(), *proxy) : nullptr;
        return new SocketUploadReply(request, method, encodeHttpBodyChunks(m_request.body), proxy,
                                     m_maxAnswerBytes, connection, this);
    }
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

void HttpExchange::onAnswerActivity()
{
    m_timeouts.onAnswerActivity();
    checkAnswerSize();
    collectAnswer();
}

void HttpExchange::collectAnswer()
{
    const qint64 available = m_reply && !m_abortFailure ? m_reply->bytesAvailable() : 0;
    if (available <= 0)
        return;
    // Gathered whole on the connection's own thread: taken, not copied on this one.
    auto* whole = qobject_cast<SocketUploadReply*>(m_reply.data());
    if (whole && m_answer.isEmpty()) {
        m_answer = whole->takeAnswer();
        return;
    }
    if (m_answer.capacity() == 0) {
        // One allocation for an answer that declares its size; checkAnswerSize() has refused
        // one above the limit already.
        const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > 0)
            LargeBuffer::reserveFaultedAhead(m_answer, declared.toLongLong());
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
        abortWith(ExchangeFailures::answerTooLarge(m_request, m_maxAnswerBytes));
}

void HttpExchange::onCallerCancelled()
{
    abortWith(ExchangeFailures::cancelled(m_request));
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
    m_timeouts.stop();
    if (m_abortFailure) {
        runErrorHooks(std::move(*m_abortFailure));
        return;
    }
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || ExchangeFailures::isTransportError(m_reply->error())) {
        runErrorHooks(ExchangeFailures::transport(m_request, m_reply->error(),
                                                  m_reply->errorString(), m_sslErrors));
        return;
    }
    QByteArray bytes = std::exchange(m_answer, QByteArray());
    bytes.append(m_reply->readAll());
    decodeAnswer(answerHead(status.toInt()), std::move(bytes));
}

HttpResponse HttpExchange::answerHead(int status) const
{
    HttpResponse response;
    response.statusCode = status;
    response.statusMessage = QString::fromLatin1(
        m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    for (const auto& [name, value] : m_reply->rawHeaderPairs())
        response.headers.append(QString::fromLatin1(name), QString::fromLatin1(value));
    response.url = m_reply->url();
    const QVariant target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid())
        response.redirectTarget = m_reply->url().resolved(target.toUrl());
    response.request = m_request;
    return response;
}

void HttpExchange::decodeAnswer(HttpResponse response, QByteArray bytes)
{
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
        // Moved, not copied: the text's reader then holds its only reference.
        onDecoded(std::move(response), {JsonText(std::move(bytes)), nullptr}, {});
    } else {
        const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 size = declared.isValid() ? declared.toLongLong() : bytes.size();
        if (size < kOffThreadJsonDecodeSize)
            onDecoded(std::move(response), decodeJson(jsonDecoder(), bytes), bytes);
        else
            decodeOffThread(std::move(response), bytes);
    }
}

void HttpExchange::decodeOffThread(HttpResponse response, const QByteArray& bytes)
{
    // Bound through a watcher owned by this object rather than then(this, ...): should the
    // request be torn down meanwhile, the watcher goes with it and nothing is called (Qt 6.4's
    // then() with a context asserts when the context is gone first). The decoded value travels
    // behind a pointer: a watcher hands out copies, and a deep copy of a large JSON value here
    // would stall this thread.
    using Shared = std::shared_ptr<DecodedBody>;
    auto* watcher = new QFutureWatcher<Shared>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, response = std::move(response), bytes]() mutable {
                watcher->deleteLater();
                onDecoded(std::move(response), std::move(*watcher->result()), bytes);
            });
    watcher->setFuture(QtConcurrent::run([decoder = jsonDecoder(), bytes] {
        return std::make_shared<DecodedBody>(decodeJson(decoder, bytes));
    }));
}

JsonDecoder HttpExchange::jsonDecoder() const
{
    return m_request.options.jsonDecoder ? m_request.options.jsonDecoder : parseJsonText;
}

HttpExchange::DecodedBody HttpExchange::decodeJson(const JsonDecoder& decoder,
                                                   const QByteArray& bytes)
{
    try {
        return {decoder(std::string_view(bytes.constData(), bytes.size())), nullptr};
    } catch (...) {
        return {std::monostate(), std::current_exception()};
    }
}

void HttpExchange::onDecoded(HttpResponse response, DecodedBody decoded, const QByteArray& bytes)
{
    const HttpOptions& options = m_request.options;
    const int status = *response.statusCode;
    const bool accepted = status >= options.minStatus && status <= options.maxStatus;
    if (decoded.error) {
        if (accepted) {
            runErrorHooks(
                ExchangeFailures::invalidJson(m_request, decoded.error, std::move(response)));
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
    runErrorHooks(ExchangeFailures::statusOutsideRange(m_request, std::move(response)));
}

void HttpExchange::runResponseHooks(HttpResponse response)
{
    for (const auto& interceptor : m_interceptors) {
        InterceptorHandler handler;
        try {
            interceptor->onResponse(response, handler);
        } catch (...) {
            fail(ExchangeFailures::hookFailed(m_request, std::current_exception(), response));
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
            fail(ExchangeFailures::hookFailed(m_request, std::current_exception(),
                                              failure.response()));
            return;
        }
        if (endedBy(handler))
            return;
    }
    fail(std::move(failure));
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
    m_timeouts.stop();
    m_callerWatch.disconnect(this);
    if (m_reply)
        m_reply->disconnect(this);
    deleteLater();
}
