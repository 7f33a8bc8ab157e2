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
    // A JSON answer that succeeds comes back as JsonText, for the caller to decode off the
    // user-interface thread; error answers and other content types are decoded as usual.
    bool deferJsonDecoding = false;
    // Sent on a connection of its own, like an upload (HttpOptions::uploadOnOwnConnection), body
    // or not: that connection's thread gathers the answer into one buffer and hands it over
    // whole. A photo-sized answer through the network manager crosses to this thread in
    // pieces and is copied here once more.
    bool ownConnection = false;
    // Free annotations for interceptors (and the log); never sent.
    QVariantMap extra;
};
