/*
 * Checks a form upload strictly and takes it apart in one forward pass over the body. The boundary
 * comes out of the content type; then each turn of the loop cuts out one part between two
 * delimiters, reads its headers, and decides from the bytes after the delimiter whether another
 * part follows. The first violation ends the parse with a result that holds just an error text, so
 * parts read before it are dropped.
 */
#include "support/multipart_parser.h"

namespace {

// Splits `a=1; b="x y"` into name/value pairs, unquoting quoted values.
bool parseParameters(QByteArray text, QList<QPair<QByteArray, QByteArray>>& out)
{
    while (!(text = text.trimmed()).isEmpty()) {
        const qsizetype equals = text.indexOf('=');
        // Zero is refused along with -1: a parameter needs a name before its equals sign.
        if (equals <= 0)
            return false;
        const QByteArray name = text.left(equals).trimmed().toLower();
        text = text.mid(equals + 1).trimmed();
        QByteArray value;
        if (text.startsWith('"')) {
            // A quoted value runs to the next quote mark, so a semicolon inside does not end it:
            // `b="x;y"` gives x;y.
            const qsizetype close = text.indexOf('"', 1);
            if (close < 0)
                return false;
            value = text.mid(1, close - 1);
            text = text.mid(close + 1).trimmed();
        } else {
            const qsizetype semicolon = text.indexOf(';');
            value = (semicolon < 0 ? text : text.left(semicolon)).trimmed();
            // The semicolon stays at the front of the rest, so the check below treats quoted and
            // bare values alike.
            text = semicolon < 0 ? QByteArray() : text.mid(semicolon);
        }
        out.append({name, value});
        if (text.isEmpty())
            break;
        if (!text.startsWith(';'))
            return false;
        text = text.mid(1);
    }
    // Empty text and a trailing semicolon, as in `a=1;`, end up here too and do not count as
    // malformed.
    return true;
}

bool isBoundaryText(const QByteArray& boundary)
{
    static const QByteArray allowed =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,-./:=? ";
    // The limits of RFC 2046: 1 to 70 characters, with a space allowed inside but not at the end.
    if (boundary.isEmpty() || boundary.size() > 70 || boundary.endsWith(' '))
        return false;
    return std::all_of(boundary.cbegin(), boundary.cend(),
                       [](char c) { return allowed.contains(c); });
}

MultipartParser::Result failure(const QString& error)
{
    MultipartParser::Result result;
    result.error = error;
    return result;
}

} // namespace

MultipartParser::Result MultipartParser::parse(const QByteArray& contentType,
                                               const QByteArray& body)
{
    const qsizetype semicolon = contentType.indexOf(';');
    // Without a semicolon left(-1) gives the whole value, so a bare `multipart/form-data` passes
    // here and fails below for want of parameters.
    if (contentType.left(semicolon).trimmed().toLower() != "multipart/form-data")
        return failure(QStringLiteral("not multipart/form-data: ") +
                       QString::fromLatin1(contentType));
    QList<QPair<QByteArray, QByteArray>> parameters;
    if (semicolon < 0 || !parseParameters(contentType.mid(semicolon + 1), parameters))
        return failure(QStringLiteral("malformed content type parameters"));
    Result result;
    for (const auto& [name, value] : parameters) {
        // parseParameters() has lowered the names, so `Boundary=` matches as well; of several, the
        // last one counts.
        if (name == "boundary")
            result.boundary = value;
    }
    if (!isBoundaryText(result.boundary))
        return failure(QStringLiteral("missing or invalid boundary"));

    const QByteArray delimiter = "--" + result.boundary;
    if (!body.startsWith(delimiter + "\r\n"))
        return failure(QStringLiteral("the body does not open with the boundary"));
    // Skips the opening delimiter and its CRLF: for boundary `abc` the delimiter `--abc` has 5
    // bytes, so the first part starts at 7.
    qsizetype position = delimiter.size() + 2;
    const QByteArray separator = "\r\n" + delimiter;
    while (true) {
        const qsizetype headEnd = body.indexOf("\r\n\r\n", position);
        const qsizetype next = body.indexOf(separator, position);
        if (next < 0)
            return failure(QStringLiteral("part %1 is not closed").arg(result.parts.size() + 1));
        Part part;
        QByteArray head;
        // A blank line found beyond the next separator belongs to a later part, so it ends this
        // part's headers when it comes first and not otherwise.
        if (headEnd >= 0 && headEnd < next) {
            head = body.mid(position, headEnd - position);
            part.content = body.mid(headEnd + 4, next - headEnd - 4);
        } else if (body.mid(position, 2) == "\r\n") {
            part.content = body.mid(position + 2, next - position - 2); // no headers at all
        } else {
            return failure(
                QStringLiteral("part %1 has no header end").arg(result.parts.size() + 1));
        }
        for (qsizetype start = 0; start < head.size();) {
            qsizetype end = head.indexOf("\r\n", start);
            if (end < 0)
                end = head.size();
            const QByteArray line = head.mid(start, end - start);
            // The last header line has no CRLF of its own; this then steps past the end of the
            // head and stops the loop.
            start = end + 2;
            const qsizetype colon = line.indexOf(':');
            // Lines are cut at CRLF pairs, so a lone CR or LF is still inside the line here and
            // gets it refused.
            if (colon <= 0 || line.contains('\r') || line.contains('\n'))
                return failure(QStringLiteral("malformed part header: ") +
                               QString::fromLatin1(line));
            part.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        int dispositions = 0;
        for (const auto& [name, value] : std::as_const(part.headers)) {
            if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                part.contentType = value;
            } else if (name.compare("Content-Disposition", Qt::CaseInsensitive) == 0) {
                ++dispositions;
                const qsizetype mark = value.indexOf(';');
                if (value.left(mark).trimmed().toLower() != "form-data")
                    return failure(QStringLiteral("a part is not form-data"));
                QList<QPair<QByteArray, QByteArray>> dispositionParameters;
                if (mark < 0 || !parseParameters(value.mid(mark + 1), dispositionParameters))
                    return failure(QStringLiteral("malformed Content-Disposition"));
                for (const auto& [key, parameter] : dispositionParameters) {
                    if (key == "name")
                        part.name = parameter;
                    else if (key == "filename")
                        part.filename = parameter;
                }
            }
        }
        // A missing and a repeated Content-Disposition are both refused; a filename and a
        // Content-Type stay optional.
        if (dispositions != 1 || part.name.isEmpty())
            return failure(QStringLiteral("part %1 needs one Content-Disposition with a name")
                               .arg(result.parts.size() + 1));
        result.parts.append(part);

        position = next + separator.size();
        // `--` right after the boundary closes the body. Otherwise CRLF must follow, so with
        // boundary `abc` a line `--abcd` is refused rather than taken for a delimiter.
        if (body.mid(position, 2) == "--") {
            const QByteArray rest = body.mid(position + 2);
            if (!rest.isEmpty() && rest != "\r\n")
                return failure(QStringLiteral("data after the closing boundary"));
            result.ok = true;
            return result;
        }
        if (body.mid(position, 2) != "\r\n")
            return failure(QStringLiteral("the boundary is not followed by CRLF"));
        position += 2;
    }
}
