#pragma once

#include "platform/http/multipart_form_data.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <boost/json/value.hpp>

#include <variant>

// Bytes sent as they are, under the given content type.
struct HttpRawBody {
    QByteArray bytes;
    QString contentType;
};

// What a request sends: nothing, a JSON value (compact UTF-8), raw bytes or a multipart form.
using HttpBody = std::variant<std::monostate, boost::json::value, HttpRawBody, MultipartFormData>;

// The bytes that go on the wire for a body.
QByteArray encodeHttpBody(const HttpBody& body);
// The same bytes in pieces that share the body's buffers (a multipart file is not copied).
QByteArrayList encodeHttpBodyChunks(const HttpBody& body);
// The length of encodeHttpBody(body); cheap for multipart forms.
qint64 encodedHttpBodySize(const HttpBody& body);
bool hasHttpBody(const HttpBody& body);
