#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// The request line and header fields of one request to the capture service, as read off the
// connection by HttpRequestReader.
struct HttpRequestHead {
    QByteArray method;
    QByteArray target; // origin form as sent: "/path?query"
    // HTTP/1.<minorVersion>; a later 1.x is served as 1.1 (RFC 9110).
    int minorVersion = 1;
    QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent, values trimmed

    // The target without its query.
    QByteArray path() const;
    // Whether the connection stays open after the answer: HTTP/1.1 unless "Connection: close",
    // HTTP/1.0 only with "Connection: keep-alive".
    bool keepAlive() const;
};
