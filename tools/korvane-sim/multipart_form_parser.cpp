/*
 * Splits a multipart/form-data body into its parts, strictly: the first malformed byte sequence it
 * detects ends the parse with a reason, and no partial list is returned. The boundary comes from
 * the Content-Type header, the body is then cut at each delimiter, and every slice goes through
 * parsePart() for its headers and content. One cursor class reads both the Content-Type value and
 * each part's Content-Disposition. On failure the reason is written through the error pointer,
 * which must not be null.
 */
#include "multipart_form_parser.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <algorithm>

namespace {

// The characters of an HTTP token; space, quotes, "/", ":", ";" and "=" are not among them, which
// is why a token stops at a separator.
bool isTokenChar(char c)
{
    static constexpr QByteArrayView extra("!#$%&'*+-.^_`|~");
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           extra.contains(c);
}

// RFC 2046 bchars: what a boundary may consist of.
bool isBoundaryChar(char c)
{
    static constexpr QByteArrayView extra("'()+_,-./:=? ");
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           extra.contains(c);
}

// A cursor over one header field value: "value; name=token; name="quoted"" (RFC 9110 5.6).
class FieldReader {
public:
    // Holds a view, so the bytes passed in must outlive the reader.
    explicit FieldReader(QByteArrayView text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    void skipWhitespace()
    {
        while (!atEnd() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
            ++m_pos;
    }
    // Moves on only when c is next, so a failed call leaves the position where it was.
    bool take(char c)
    {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }
    // May be empty, when the next character is no token character or the text is at its end;
    // callers check for that.
    QByteArray token()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && isTokenChar(m_text[m_pos]))
            ++m_pos;
        return m_text.sliced(start, m_pos - start).toByteArray();
    }
    // Reads a quoted string and returns it without its quotes and escapes: "a\"b" gives a"b.
    // Reaching the end of the text before the closing quote is a failure.
    std::optional<QByteArray> quoted()
    {
        if (!take('"'))
            return std::nullopt;
        QByteArray value;
        while (!atEnd()) {
            // Unsigned, because bytes of UTF-8 text above 0x7f would be negative in a signed char
            // and be taken for control characters below 0x20.
            const auto c = static_cast<unsigned char>(m_text[m_pos++]);
            if (c == '"')
                return value;
            if (c == '\\') {
                if (atEnd())
                    return std::nullopt;
                const auto escaped = static_cast<unsigned char>(m_text[m_pos++]);
                if (escaped < 0x20 && escaped != '\t')
                    return std::nullopt;
                value.append(char(escaped));
            } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
                return std::nullopt;
            } else {
                value.append(char(c));
            }
        }
        return std::nullopt; // no closing quote
    }
    // The parameters after the main value, names lower-cased; none may repeat.
    std::optional<QList<QPair<QByteArray, QByteArray>>> parameters()
    {
        QList<QPair<QByteArray, QByteArray>> result;
        for (;;) {
            skipWhitespace();
            if (atEnd())
                return result;
            if (!take(';'))
                return std::nullopt;
            skipWhitespace();
            const QByteArray name = token().toLower();
            if (name.isEmpty() || !take('='))
                return std::nullopt;
            std::optional<QByteArray> value =
                !atEnd() && m_text[m_pos] == '"' ? quoted() : std::optional<QByteArray>(token());
            // An empty value is accepted only when it was quoted. After name="" the last character
            // read is the closing quote; after a bare name= it is the equals sign, and the list is
            // refused.
            if (!value || (value->isEmpty() && m_text[m_pos - 1] != '"'))
                return std::nullopt;
            // Two values for one name could be read differently by different programs, so a repeat
            // is refused and neither value wins. Names are already in lower case, so Name and name
            // clash.
            for (const auto& existing : result) {
                if (existing.first == name)
                    return std::nullopt;
            }
            result.append({name, *value});
        }
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

std::optional<QByteArray> parameter(const QList<QPair<QByteArray, QByteArray>>& parameters,
                                    const QByteArray& name)
{
    for (const auto& [key, value] : parameters) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// A decoder is used because QString::fromUtf8 would quietly put replacement characters in place of
// invalid bytes.
std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QByteArray> MultipartFormParser::boundary(const QByteArray& contentType,
                                                        QString* error)
{
    FieldReader reader(contentType);
    reader.skipWhitespace();
    const QByteArray type = reader.token().toLower();
    const bool slash = reader.take('/');
    const QByteArray subtype = reader.token().toLower();
    // Both tokens were lowered before this, so Multipart/Form-Data is accepted.
    if (!slash || type != "multipart" || subtype != "form-data") {
        *error = QStringLiteral("the content type is not multipart/form-data");
        return std::nullopt;
    }
    const auto parameters = reader.parameters();
    if (!parameters) {
        *error = QStringLiteral("the content type's parameters are malformed");
        return std::nullopt;
    }
    const auto value = parameter(*parameters, "boundary");
    // RFC 2046 allows 1 to 70 characters, of which the last must not be a space.
    if (!value || value->isEmpty() || value->size() > 70 || value->endsWith(' ') ||
        !std::all_of(value->begin(), value->end(), isBoundaryChar)) {
        *error = QStringLiteral("the content type has no valid boundary");
        return std::nullopt;
    }
    return value;
}

std::optional<QList<FormPart>> MultipartFormParser::parse(const QByteArray& contentType,
                                                          const QByteArray& body, QString* error)
{
    const auto boundaryText = boundary(contentType, error);
    if (!boundaryText)
        return std::nullopt;
    const QByteArray dash = "--" + *boundaryText;
    // The CRLF in front of a boundary belongs to the delimiter, so it is not part of the content
    // before it.
    const QByteArray delimiter = "\r\n" + dash;

    // An optional preamble ends with CRLF before the first boundary.
    qsizetype pos = 0;
    // Without a preamble the body opens with the boundary itself and has no CRLF before it. For
    // boundary b the position becomes 3, just behind "--b".
    if (body.startsWith(dash)) {
        pos = dash.size();
    } else {
        const qsizetype first = body.indexOf(delimiter);
        if (first < 0) {
            *error = QStringLiteral("the body has no opening boundary");
            return std::nullopt;
        }
        pos = first + delimiter.size();
    }

    QList<FormPart> parts;
    for (;;) {
        // At the top of each round pos is just behind a boundary. mid() returns fewer bytes near
        // the end of the body, so a cut-off body fails the comparisons and is not read past its
        // end.
        if (body.mid(pos, 2) == "--") {
            // Close delimiter: only transport padding, then the end or CRLF and an epilogue.
            pos += 2;
            while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
                ++pos;
            if (pos < body.size() && body.mid(pos, 2) != "\r\n") {
                *error = QStringLiteral("unexpected bytes after the closing boundary");
                return std::nullopt;
            }
            return parts;
        }
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
            ++pos;
        // This also refuses a line that merely begins with the boundary: with boundary ab, "--abc"
        // leaves a c where the CRLF should be.
        if (body.mid(pos, 2) != "\r\n") {
            *error = QStringLiteral("a boundary line does not end with CRLF");
            return std::nullopt;
        }
        const qsizetype start = pos + 2;
        // The search needs the whole delimiter, so the boundary text in the middle of a content
        // line does not end the part.
        const qsizetype next = body.indexOf(delimiter, start);
        if (next < 0) {
            *error = QStringLiteral("the body ends without a closing boundary");
            return std::nullopt;
        }
        auto part = parsePart(body.sliced(start, next - start), error);
        if (!part)
            return std::nullopt;
        parts.append(std::move(*part));
        pos = next + delimiter.size();
    }
}

std::optional<FormPart> MultipartFormParser::parsePart(const QByteArray& part, QString* error)
{
    QByteArray headerBlock;
    QByteArray content;
    // A part that opens with an empty line has no headers; it is refused further down for its
    // missing Content-Disposition.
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

    std::optional<QByteArray> disposition;
    std::optional<QByteArray> contentType;
    // Splitting at LF leaves a CR at the end of each line but the last, whose CRLF was cut off
    // with the empty line. The loop therefore demands and removes a CR on all lines before the
    // last.
    const QList<QByteArray> lines =
        headerBlock.isEmpty() ? QList<QByteArray>() : headerBlock.split('\n');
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
        // A missing colon (-1) and a leading one (0) both give an empty name. Folded continuation
        // lines fail here as well, since they start with white space, which is no token character.
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
            *error = QStringLiteral("a part header line is malformed");
            return std::nullopt;
        }
        const QByteArray value = line.sliced(colon + 1).trimmed();
        const QByteArray lowerName = name.toLower();
        // Points at the variable to fill, or is null for headers whose value is not kept.
        std::optional<QByteArray>* target = lowerName == "content-disposition" ? &disposition
                                            : lowerName == "content-type"      ? &contentType
                                                                               : nullptr;
        if (!target) {
            // Content is passed on as it stands and never decoded, so base64 or quoted-printable
            // would reach the caller still encoded. Even 7bit is refused; only binary is let
            // through.
            if (lowerName == "content-transfer-encoding" && value.toLower() != "binary") {
                *error = QStringLiteral("parts must not use a content transfer encoding");
                return std::nullopt;
            }
            continue; // other part headers carry nothing for form data
        }
        if (target->has_value()) {
            *error = QStringLiteral("a part repeats its %1 header").arg(QString::fromLatin1(name));
            return std::nullopt;
        }
        *target = value;
    }
    if (!disposition) {
        *error = QStringLiteral("a part has no Content-Disposition header");
        return std::nullopt;
    }

    FieldReader reader(*disposition);
    const bool formData = reader.token().toLower() == "form-data";
    const auto parameters = reader.parameters();
    const auto name = parameters ? parameter(*parameters, "name") : std::nullopt;
    if (!formData || !parameters || !name || name->isEmpty()) {
        *error = QStringLiteral("a part's Content-Disposition is not form-data with a name");
        return std::nullopt;
    }
    // The asterisk is a token character, so the extended form arrives as a parameter with a name
    // of its own.
    if (parameter(*parameters, "filename*")) {
        *error = QStringLiteral("\"filename*\" is not allowed in form data");
        return std::nullopt;
    }
    FormPart result;
    const auto nameText = strictUtf8(*name);
    if (!nameText) {
        *error = QStringLiteral("a part's name is not UTF-8");
        return std::nullopt;
    }
    result.name = *nameText;
    // A part without a filename keeps fileName unset, while filename="" sets it to an empty text,
    // so callers can tell the two apart.
    if (const auto fileName = parameter(*parameters, "filename")) {
        result.fileName = strictUtf8(*fileName);
        if (!result.fileName) {
            *error = QStringLiteral("a part's file name is not UTF-8");
            return std::nullopt;
        }
    }
    // Empty when the part declares no type; no default is filled in.
    result.contentType = contentType.value_or(QByteArray());
    result.content = content;
    return result;
}
