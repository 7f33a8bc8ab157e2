/*
 * Completes each request from the client's options and hands it to an HttpExchange, whose future
 * the caller gets. get and post only fill in a request and go through send, so prepare applies to
 * them too. preconnect opens connections ahead of time in m_prepared, which is shared with the
 * exchanges created afterwards. Options are read at each call, so setOptions affects later
 * requests only.
 */
#include "platform/http/http_client.h"

#include "platform/errors/state_error.h"
#include "platform/http/http_exchange.h"
#include "platform/http/http_origin.h"
#include "platform/http/prepared_connections.h"
#include "platform/http/request_proxy.h"
#include "platform/http/tls_trust.h"

#include <QNetworkAccessManager>
#include <QPromise>

HttpClient::HttpClient(QNetworkAccessManager* network) : m_network(network) {}

void HttpClient::setOptions(HttpOptions options)
{
    m_options = std::move(options);
}

void HttpClient::addInterceptor(std::unique_ptr<HttpInterceptor> interceptor)
{
    m_interceptors.push_back(std::move(interceptor));
}

HttpRequest HttpClient::prepare(HttpRequest request) const
{
    // Options already set on the request are replaced by the client's.
    request.options = m_options;
    if (request.url.isRelative())
        request.url = m_options.baseUrl.resolved(request.url);
    HttpHeaders headers = m_options.headers;
    headers.merge(request.headers);
    request.headers = std::move(headers);
    // Comes last, so that it works on the resolved URL and the merged headers.
    stripBaseOriginOnlyHeaders(request);
    return request;
}

QFuture<HttpResponse> HttpClient::send(HttpRequest request)
{
    if (!m_network) {
        QPromise<HttpResponse> promise;
        // The error travels in a future that is already finished, so callers handle it like any
        // other failed request instead of catching an exception from send.
        promise.start();
        promise.setException(
            std::make_exception_ptr(StateError("HttpClient has no network access manager")));
        promise.finish();
        return promise.future();
    }
    // Owned by the network manager until the request ends; it then deletes itself.
    auto* exchange =
        new HttpExchange(m_network, prepare(std::move(request)), m_interceptors, m_prepared);
    return exchange->start();
}

void HttpClient::preconnect(const QUrl& url)
{
    // Only a request on a connection of its own can be handed a prepared one.
    if (!m_network || !m_options.uploadOnOwnConnection)
        return;
    const QUrl target = url.isRelative() ? m_options.baseUrl.resolved(url) : url;
    // Stays in use for a plain HTTP target or when the options name no trust of their own.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (m_options.tlsTrust && target.scheme() == QLatin1String("https"))
        tls = m_options.tlsTrust->configuration();
    // Through the proxy the upload will take, or not at all.
    const std::optional<QNetworkProxy> proxy = RequestProxy::forUrl(*m_network, target);
    if (!proxy)
        return;
    // Created on first use, so exchanges started before any successful preconnect receive a null
    // pointer.
    if (!m_prepared)
        m_prepared = std::make_shared<PreparedConnections>();
    m_prepared->open(target, tls, *proxy, m_options.preconnectMaxIdle);
}

QFuture<HttpResponse> HttpClient::get(const QUrl& url, const HttpHeaders& extraHeaders)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = extraHeaders;
    return send(std::move(request));
}

QFuture<HttpResponse> HttpClient::post(const QUrl& url, HttpBody body,
                                       const HttpHeaders& extraHeaders)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = extraHeaders;
    request.body = std::move(body);
    return send(std::move(request));
}
