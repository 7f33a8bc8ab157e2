#pragma once

#include "platform/http/http_body.h"
#include "platform/http/http_headers.h"
#include "platform/http/http_interceptor.h"
#include "platform/http/http_options.h"
#include "platform/http/http_request.h"
#include "platform/http/http_response.h"

#include <QFuture>
#include <QPointer>

#include <memory>
#include <vector>

class PreparedConnections;
class QNetworkAccessManager;

// Sends requests through a network access manager it is handed, with default options and a
// chain of interceptors. Each request takes a copy of the options and shares the
// interceptors, so replacing or dropping the client never disturbs a request in flight.
// A failed request's future fails with HttpFailure; an abandoned one is cancelled.
//
// Answers are decoded by content type (JSON types into a JSON value, an empty JSON body into
// nothing, anything else into UTF-8 text); JSON of kOffThreadJsonDecodeSize bytes or more is
// decoded on a worker thread. Malformed JSON in an accepted answer fails the request with
// kind Other, the answer (without body) attached and a FormatException as cause; in an
// answer with a failing status it is kept as text in the bad-response failure.
class HttpClient {
public:
    explicit HttpClient(QNetworkAccessManager* network);
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpOptions& options() const { return m_options; }
    HttpOptions& options() { return m_options; }
    void setOptions(HttpOptions options);

    // Interceptors run in the order they were added.
    void addInterceptor(std::unique_ptr<HttpInterceptor> interceptor);

    // The request's headers are laid over the default headers; a relative address is
    // resolved against the base address. The request's own options are replaced by the
    // client's.
    QFuture<HttpResponse> send(HttpRequest request);
    QFuture<HttpResponse> get(const QUrl& url, const HttpHeaders& extraHeaders = {});
    QFuture<HttpResponse> post(const QUrl& url, HttpBody body = {},
                               const HttpHeaders& extraHeaders = {});

    // Opens a connection to the address's server ahead of a request with a body, so that
    // request skips the TCP and TLS handshakes (only with uploadOnOwnConnection; otherwise
    // nothing happens). Nothing is sent; a failure shows only when the request itself fails.
    // A relative address is resolved against the base address.
    void preconnect(const QUrl& url);

    // The request as the first interceptor will see it (before content-type inference).
    HttpRequest prepare(HttpRequest request) const;

private:
    QPointer<QNetworkAccessManager> m_network;
    HttpOptions m_options;
    std::vector<std::shared_ptr<HttpInterceptor>> m_interceptors;
    std::shared_ptr<PreparedConnections> m_prepared;
};
