#pragma once

#include "platform/http/http_response.h"

#include <QFuture>
#include <QUrl>

#include <boost/json/object.hpp>

#include <optional>

// Posts JSON through the API client. Never fails: a failed request yields the error result
// in place of the answer body. (A 403 answer ends the session and is never resumed.)
// How one request's answer is taken in, where it differs from the client's defaults.
struct AnswerHandling {
    // Replaces the client's answer size limit.
    std::optional<qint64> maxBytes;
    // A successful JSON answer comes back as JsonText, for the caller to decode.
    bool deferJsonDecoding = false;
    // The answer is gathered off the window's thread (HttpRequest::ownConnection).
    bool ownConnection = false;
};

class DioClientNetwork;

class DioApiServices {
public:
    // Keeps the holder, never the client inside it, so a rebuilt client is used next time.
    explicit DioApiServices(DioClientNetwork& clientHolder) : m_clientHolder(clientHolder) {}

    QFuture<HttpResponseBody> postRequest(const QUrl& url,
                                          const std::optional<boost::json::object>& data = {},
                                          const AnswerHandling& answer = {});

private:
    DioClientNetwork& m_clientHolder;
};
