#pragma once

#include "peers/header_fields.h"

#include <QByteArray>

// The request line and header fields of an HTTP/1.1 request, for peers that read requests off
// the socket themselves. Lenient about the request line and about lines without a colon;
// strict about what says how long the body is.
struct RequestHead {
    // How the head frames the body that follows it.
    struct DeclaredBody {
        enum class Kind {
            Length,           // `length` bytes (0 without a Content-Length)
            TransferEncoding, // a Transfer-Encoding: the size stays open until the end
            Malformed,        // a Content-Length that is no number, or two that differ
        };
        Kind kind = Kind::Length;
        qint64 length = 0;
    };

    QByteArray method;
    QByteArray target;          // as sent: origin form "/p?q" or absolute form "http://host/p?q"
    HeaderFields::List headers; // in order, names in the case they were sent

    // head: up to the empty line that ends it, lines ended by CRLF or LF.
    static RequestHead parse(const QByteArray& head);

    QByteArray path() const; // of the target, without the query
    QByteArray query() const;
    bool hasHeader(const QByteArray& name) const { return headerCount(name) > 0; }
    // The first value of a header, its name matched without regard to case.
    QByteArray header(const QByteArray& name) const { return HeaderFields::value(headers, name); }
    int headerCount(const QByteArray& name) const { return HeaderFields::count(headers, name); }
    // Decided by the first field in order that settles it.
    DeclaredBody declaredBody() const;
};
