#pragma once

#include "platform/http/http_response.h"

#include <QFuture>
#include <QUrl>

#include <boost/json.hpp>

#include <optional>

// Posts JSON through the API client. Never fails: a failed request yields the error result
// in place of the answer body. (A 403 answer ends the session and is never resumed.)
class DioApiServices {
public:
    // maxAnswerBytes replaces the client's answer size limit for this request.
    QFuture<HttpResponseBody> postRequest(const QUrl& url,
                                          const std::optional<boost::json::object>& data = {},
                                          std::optional<qint64> maxAnswerBytes = {});
};
