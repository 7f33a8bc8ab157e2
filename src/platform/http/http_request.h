#pragma once

#include "platform/http/http_body.h"
#include "platform/http/http_headers.h"
#include "platform/http/http_options.h"

#include <QByteArray>
#include <QUrl>
#include <QVariantMap>

// One request as the interceptors see it. The client fills in the merged headers and a copy
// of its options before the first interceptor runs.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    HttpBody body;
    HttpOptions options;
    // Free annotations for interceptors (and the log); never sent.
    QVariantMap extra;
};
