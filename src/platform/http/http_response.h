#pragma once

#include "platform/http/http_headers.h"
#include "platform/http/http_request.h"
#include "platform/http/json_text.h"

#include <QString>
#include <QUrl>

#include <boost/json/value.hpp>

#include <optional>
#include <variant>

// A decoded answer body: nothing (an empty JSON body), a JSON value, UTF-8 text, or JSON text
// left undecoded at the request's wish (HttpRequest::deferJsonDecoding).
using HttpResponseBody = std::variant<std::monostate, boost::json::value, QString, JsonText>;

// An answer that arrived, with the request that produced it.
struct HttpResponse {
    std::optional<int> statusCode;
    QString statusMessage;
    HttpHeaders headers;
    HttpResponseBody body;
    // The address that answered: differs from the request's after a followed redirect.
    QUrl url;
    // The Location of a redirect answer that was not followed.
    std::optional<QUrl> redirectTarget;
    HttpRequest request;
};
