#pragma once

#include "peers/header_fields.h"

#include <QByteArray>
#include <QHostAddress>
#include <QUrl>

// What a service handler needs of a request, copied out so the answer may come later.
struct SimRequest {
    QByteArray method;
    QUrl url;
    HeaderFields::List headers;
    QByteArray body;
    QHostAddress peer;
    quint16 localPort = 0; // the port the request came in on

    // Header names are case-insensitive (RFC 9110); the first occurrence wins.
    QByteArray header(const QByteArray& name) const { return HeaderFields::value(headers, name); }
};
