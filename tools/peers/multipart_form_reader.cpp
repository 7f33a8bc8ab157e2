#include "peers/multipart_form_reader.h"

#include "peers/field_value_reader.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <algorithm>

namespace {

// RFC 2046 bchars: what a boundary may consist of.
bool isBoundaryChar(char c)
{
    static constexpr QByteArrayView extra("'()+_,-./:=? ");
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           extra.contains(c);
}

qsizetype skipPadding(const QByteArray& body, qsizetype pos)
{
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
        ++pos;
    return pos;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The two part headers form data is made of; the others carry nothing for it.
struct PartHeaders {
    std::optional<QByteArray> disposition;
    std::optional<QByteArray> contentType;
};

// Header lines end with CRLF; a bare CR or LF, a NUL or a name that is no token is refused.
std::optional<PartHeaders> readPartHeaders(const QByteArray& block, QString* error)
{
    PartHeaders headers;
    const QList<QByteArray> lines = block.isEmpty() ? QList<QByteArray>() : block.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (i + 1 < lines.size()) {
            if (!line.endsWith('\r')) {
                *error = QStringLiteral("a part header line ends with a bare LF");
                return std::nullopt;
            }
            line.chop(1);
        }
        if (line.contains('\r') || line.contains('\0')) {
            *error = QStringLiteral("a part header holds a bare CR or a NUL");
            return std::nullopt;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        if (name.isEmpty() ||
            !std::all_of(name.begin(), name.end(), FieldValueReader::isTokenChar)) {
            *error = QStringLiteral("a part header line is malformed");
            return std::nullopt;
        }
        const QByteArray value = line.sliced(colon + 1).trimmed();
        const QByteArray lowerName = name.toLower();
        std::optional<QByteArray>* target = lowerName == "content-disposition"
                                                ? &headers.disposition
                                            : lowerName == "content-type" ? &headers.contentType
                                                                          : nullptr;
        if (!target) {
            if (lowerName == "content-transfer-encoding" && value.toLower() != "binary") {
                *error = QStringLiteral("parts must not use a content transfer encoding");
                return std::nullopt;
            }
            continue;
        }
        if (target->has_value()) {
            *error = QStringLiteral("a part repeats its %1 header").arg(QString::fromLatin1(name));
            return std::nullopt;
        }
        *target = value;
    }
    return headers;
}

// The name and the file name of a "form-data; name=...; filename=..." disposition.
bool readDisposition(const QByteArray& disposition, FormPart& part, QString* error)
{
    FieldValueReader reader(disposition);
    const bool formData = reader.token().toLower() == "form-data";
    const auto parameters = reader.parameters();
    const auto name = parameters ? FieldValueReader::parameter(*parameters, "name") : std::nullopt;
    if (!formData || !parameters || !name || name->isEmpty()) {
        *error = QStringLiteral("a part's Content-Disposition is not form-data with a name");
        return false;
    }
    if (FieldValueReader::parameter(*parameters, "filename*")) {
        *error = QStringLiteral("\"filename*\" is not allowed in form data");
        return false;
    }
    const auto nameText = strictUtf8(*name);
    if (!nameText) {
        *error = QStringLiteral("a part's name is not UTF-8");
        return false;
    }
    part.name = *nameText;
    if (const auto fileName = FieldValueReader::parameter(*parameters, "filename")) {
        part.fileName = strictUtf8(*fileName);
        if (!part.fileName) {
            *error = QStringLiteral("a part's file name is not UTF-8");
            return false;
        }
    }
    return true;
}

MultipartFormReader::Result refused(const QString& error)
{
    MultipartFormReader::Result result;
    result.error = error;
    return result;
}

} // namespace

std::optional<QByteArray> MultipartFormReader::boundary(const QByteArray& contentType,
                                                        QString* error)
{
    FieldValueReader reader(contentType);
    reader.skipWhitespace();
    const QByteArray type = reader.token().toLower();
    const bool slash = reader.take('/');
    const QByteArray subtype = reader.token().toLower();
    if (!slash || type != "multipart" || subtype != "form-data") {
        *error = QStringLiteral("the content type is not multipart/form-data");
        return std::nullopt;
    }
    const auto parameters = reader.parameters();
    if (!parameters) {
        *error = QStringLiteral("the content type's parameters are malformed");
        return std::nullopt;
    }
    const auto value = FieldValueReader::parameter(*parameters, "boundary");
    if (!value || value->isEmpty() || value->size() > 70 || value->endsWith(' ') ||
        !std::all_of(value->begin(), value->end(), isBoundaryChar)) {
        *error = QStringLiteral("the content type has no valid boundary");
        return std::nullopt;
    }
    return value;
}

MultipartFormReader::Result MultipartFormReader::read(const QByteArray& contentType,
                                                      const QByteArray& body, Framing framing)
{
    QString error;
    const auto boundaryText = boundary(contentType, &error);
    if (!boundaryText)
        return refused(error);
    const QByteArray dash = "--" + *boundaryText;
    const QByteArray delimiter = "\r\n" + dash;
    qsizetype pos = firstBoundaryEnd(body, dash, framing, &error);
    if (pos < 0)
        return refused(error);

    Result result;
    result.boundary = *boundaryText;

    for (;;) {
        if (body.mid(pos, 2) == "--") {
            if (framing == Framing::Exact && result.parts.isEmpty())
                return refused(QStringLiteral("the body has no part"));
            if (!isProperEnd(body, pos + 2, framing, &error))
                return refused(error);
            result.ok = true;
            return result;
        }
        if (framing == Framing::Tolerant)
            pos = skipPadding(body, pos);
        if (body.mid(pos, 2) != "\r\n")
            return refused(QStringLiteral("a boundary line does not end with CRLF"));
        const qsizetype start = pos + 2;
        const qsizetype next = body.indexOf(delimiter, start);
        if (next < 0)
            return refused(QStringLiteral("the body ends without a closing boundary"));
        auto part = readPart(body.sliced(start, next - start), &error);
        if (!part)
            return refused(error);
        result.parts.append(std::move(*part));
        pos = next + delimiter.size();
    }
}

qsizetype MultipartFormReader::firstBoundaryEnd(const QByteArray& body, const QByteArray& dash,
                                                Framing framing, QString* error)
{
    if (body.startsWith(dash))
        return dash.size();
    // A preamble ends with CRLF before the first boundary.
    const qsizetype first =
        framing == Framing::Tolerant ? body.indexOf("\r\n" + dash) : qsizetype(-1);
    if (first < 0) {
        *error = QStringLiteral("the body has no opening boundary");
        return -1;
    }
    return first + 2 + dash.size();
}

bool MultipartFormReader::isProperEnd(const QByteArray& body, qsizetype pos, Framing framing,
                                      QString* error)
{
    // Exact: at most a CRLF. Tolerant: padding, then the end or CRLF and an epilogue.
    const QByteArray rest = body.mid(framing == Framing::Tolerant ? skipPadding(body, pos) : pos);
    const bool proper = framing == Framing::Tolerant ? rest.isEmpty() || rest.startsWith("\r\n")
                                                     : rest.isEmpty() || rest == "\r\n";
    if (!proper)
        *error = QStringLiteral("unexpected bytes after the closing boundary");
    return proper;
}

std::optional<FormPart> MultipartFormReader::readPart(const QByteArray& part, QString* error)
{
    // An empty header section leaves just the CRLF that ends it.
    QByteArray headerBlock;
    QByteArray content;
    if (part.startsWith("\r\n")) {
        content = part.sliced(2);
    } else {
        const qsizetype end = part.indexOf("\r\n\r\n");
        if (end < 0) {
            *error = QStringLiteral("a part's header section does not end with an empty line");
            return std::nullopt;
        }
        headerBlock = part.left(end);
        content = part.sliced(end + 4);
    }
    const auto headers = readPartHeaders(headerBlock, error);
    if (!headers)
        return std::nullopt;
    if (!headers->disposition) {
        *error = QStringLiteral("a part has no Content-Disposition header");
        return std::nullopt;
    }
    FormPart result;
    if (!readDisposition(*headers->disposition, result, error))
        return std::nullopt;
    result.contentType = headers->contentType.value_or(QByteArray());
    result.content = content;
    return result;
}
