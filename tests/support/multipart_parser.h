#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// A strict reader of multipart/form-data bodies (RFC 7578), for checking what a client sent:
// the body must open with the first boundary (no preamble), every part must be introduced
// by CRLF "--" boundary CRLF and carry a form-data Content-Disposition with a name, and the
// body must end with the closing boundary and at most one CRLF.
class MultipartParser {
public:
    struct Part {
        QByteArray name;
        std::optional<QByteArray> filename;
        QByteArray contentType; // empty when the part has no Content-Type line
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray content;
    };

    struct Result {
        bool ok = false;
        QString error;
        QByteArray boundary;
        QList<Part> parts;
    };

    // contentType: the request's Content-Type header value.
    static Result parse(const QByteArray& contentType, const QByteArray& body);
};
