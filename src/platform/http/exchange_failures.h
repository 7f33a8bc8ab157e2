#pragma once

#include "platform/http/exchange_timeouts.h"
#include "platform/http/http_failure.h"
#include "platform/http/http_request.h"
#include "platform/http/http_response.h"

#include <QList>
#include <QNetworkReply>
#include <QSslError>

#include <exception>
#include <optional>

// How a request in flight fails: the network layer's errors mapped to failure kinds, and the
// kind, message and cause of every other way a request ends without an answer for its caller.
class ExchangeFailures {
public:
    // True for errors that come without a complete HTTP answer.
    static bool isTransportError(QNetworkReply::NetworkError error);
    static HttpFailure transport(const HttpRequest& request, QNetworkReply::NetworkError error,
                                 const QString& text, const QList<QSslError>& sslErrors);
    static HttpFailure timedOut(const HttpRequest& request, ExchangeTimeouts::Limit limit);
    static HttpFailure cancelled(const HttpRequest& request);
    static HttpFailure noNetwork(const HttpRequest& request);
    static HttpFailure answerTooLarge(const HttpRequest& request, qint64 maxBytes);
    static HttpFailure hookFailed(const HttpRequest& request, std::exception_ptr error,
                                  std::optional<HttpResponse> response);
    static HttpFailure invalidJson(const HttpRequest& request, std::exception_ptr error,
                                   HttpResponse response);
    static HttpFailure statusOutsideRange(const HttpRequest& request, HttpResponse response);
};
