#pragma once

#include "platform/http/http_headers.h"
#include "platform/http/response_decoding.h"

#include <QStringList>
#include <QUrl>

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

class TlsTrust;

// Turns the text of a JSON answer into a value; throws on malformed text. Large answers are
// decoded on a worker thread, so a decoder must not touch shared state.
using JsonDecoder = std::function<boost::json::value(std::string_view text)>;

// The settings of an HTTP client, copied into every request it sends.
struct HttpOptions {
    // Relative request addresses are resolved against it; full addresses are used unchanged.
    QUrl baseUrl;
    // Default headers, sent with every request unless the request overrides them.
    HttpHeaders headers;
    // A time-out of zero or less is off.
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds sendTimeout{30000};
    std::chrono::milliseconds receiveTimeout{30000};
    // Statuses in [minStatus, maxStatus] succeed; any other fails with a bad response.
    int minStatus = 200;
    int maxStatus = 299;
    // Whether the body of an answer with a failing status is decoded and kept.
    bool receiveDataWhenStatusError = true;
    // Headers that only ever go to the base address's origin (scheme, host and port): a
    // session token must not reach another host, nor the same host over plain HTTP. They
    // are dropped from requests elsewhere, even when a request sets them itself, and a
    // request carrying one follows same-origin redirects only.
    QStringList baseOriginOnlyHeaders;
    // Every request of ours goes to a configured service, so a redirect is never followed: it
    // would carry the request's secrets (and its body) wherever the answer points, and a
    // 302/303 would silently turn a POST into a GET. A 3xx answer is an answer like any other.
    //
    // The largest answer body accepted; a bigger declared or received one fails the request
    // without reading the rest. A request may set its own (HttpRequest::maxAnswerBytes).
    qint64 maxAnswerBytes = 1024 * 1024;
    // Off when zero or less. A bound on the whole request on top of the three time-outs: a peer
    // that sends a byte now and then keeps resetting those.
    std::chrono::milliseconds deadline{60000};
    // Off: every request asks the server to close its connection afterwards.
    bool persistentConnection = true;
    // On: a request with a body goes out on a connection of its own, written straight from the
    // body's buffers, and closed after the answer. The network manager moves an upload to its
    // own thread in 16 KiB round trips, several times slower for a photo.
    bool uploadOnOwnConnection = false;
    // How long a connection opened by HttpClient::preconnect() waits for its request before it
    // is closed: below the 20-60 s servers commonly give a connection to send its first request.
    std::chrono::milliseconds preconnectMaxIdle{15000};
    // Decodes JSON answers; replaceable, e.g. to observe where decoding runs.
    JsonDecoder jsonDecoder = parseJsonText;
    // HTTPS requests are verified with its configuration; null: with the process's default one.
    std::shared_ptr<TlsTrust> tlsTrust;
};
