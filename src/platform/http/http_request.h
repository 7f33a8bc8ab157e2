#pragma once

#include "platform/http/http_body.h"
#include "platform/http/http_headers.h"
#include "platform/http/http_options.h"

#include <QByteArray>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// One request as the interceptors see it. The client fills in the merged headers and a copy
// of its options before the first interceptor runs.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    HttpBody body;
    HttpOptions options;
    // This request's answer limit in place of the client's (a photo answer needs more room).
    std::optional<qint64> maxAnswerBytes;
    // Free annotations for interceptors (and the log); never sent.
    QVariantMap extra;
};
