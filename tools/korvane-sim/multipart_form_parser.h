#pragma once

#include "form_part.h"

#include <QList>
#include <QString>

#include <optional>

// A strict reader of multipart/form-data bodies (RFC 7578 on the RFC 2046 grammar): anything
// malformed is refused with a reason rather than guessed at.
class MultipartFormParser {
public:
    // The boundary of a "multipart/form-data; boundary=..." content type.
    static std::optional<QByteArray> boundary(const QByteArray& contentType, QString* error);
    static std::optional<QList<FormPart>> parse(const QByteArray& contentType,
                                                const QByteArray& body, QString* error);

private:
    static std::optional<FormPart> parsePart(const QByteArray& part, QString* error);
};
