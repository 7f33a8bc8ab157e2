#pragma once

#include "peers/form_part.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A strict reader of multipart/form-data bodies (RFC 7578 on the RFC 2046 grammar): anything
// malformed is refused with a reason rather than guessed at. Every part needs exactly one
// form-data Content-Disposition with a name; names and file names must be UTF-8; no part header
// may repeat; "filename*" and transfer encodings other than binary are refused.
class MultipartFormReader {
public:
    // What may surround the parts and the boundary lines.
    enum class Framing {
        // Nothing: the body opens with the first boundary line and ends with the closing one
        // and at most a CRLF, and holds at least one part. What a client of ours must write,
        // so a check of its output catches every stray byte.
        Exact,
        // A preamble, blanks after a boundary ("transport padding") and an epilogue, as RFC
        // 2046 allows a sender; no part at all is the caller's to judge. What a server takes.
        Tolerant,
    };

    struct Result {
        bool ok = false;
        QString error; // why the body was refused
        QByteArray boundary;
        QList<FormPart> parts;
    };

    // The boundary of a "multipart/form-data; boundary=..." content type.
    static std::optional<QByteArray> boundary(const QByteArray& contentType, QString* error);
    // contentType: the request's Content-Type header value.
    static Result read(const QByteArray& contentType, const QByteArray& body,
                       Framing framing = Framing::Exact);

private:
    // Where the first part starts, just after the first boundary; -1 when there is none.
    static qsizetype firstBoundaryEnd(const QByteArray& body, const QByteArray& dash,
                                      Framing framing, QString* error);
    // Checks what follows the closing boundary.
    static bool isProperEnd(const QByteArray& body, qsizetype pos, Framing framing, QString* error);
    static std::optional<FormPart> readPart(const QByteArray& part, QString* error);
};
