#include "http_request_reader.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// RFC 9110 token characters: method and field names.
bool isTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Visible characters, spaces, tabs and bytes over 127 (obs-text): no other control character.
bool isFieldValue(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

} // namespace

void HttpRequestReader::next()
{
    m_state = State::Reading;
    m_started = false;
    m_inBody = false;
    m_raw.clear();
    m_bodyLeft = 0;
    m_head = {};
    m_failureStatus = 0;
    m_failureReason.clear();
}

qsizetype HttpRequestReader::feed(QByteArrayView data)
{
    if (m_state != State::Reading || data.isEmpty())
        return 0;
    m_started = true;
    qsizetype taken = 0;
    if (!m_inBody) {
        taken = feedHead(data);
        if (m_state != State::Reading || !m_inBody)
            return taken;
    }
    // The body is counted, never kept.
    const qsizetype body = qsizetype(std::min<qint64>(m_bodyLeft, data.size() - taken));
    m_bodyLeft -= body;
    taken += body;
    if (m_bodyLeft == 0)
        m_state = State::Complete;
    return taken;
}

qsizetype HttpRequestReader::feedHead(QByteArrayView data)
{
    // One byte over the limit is enough to tell a head that is too large.
    const qsizetype room = m_limits.maxHeadBytes + 1 - m_raw.size();
    const qsizetype offered = std::min(room, data.size());
    // Only the new bytes and the three before them can complete the empty line.
    const qsizetype from = std::max<qsizetype>(0, m_raw.size() - 3);
    m_raw.append(data.first(offered));
    const qsizetype end = m_raw.indexOf("\r\n\r\n", from);
    if (end < 0 || end + 4 > m_limits.maxHeadBytes) {
        if (m_raw.size() > m_limits.maxHeadBytes)
            fail(431,
                 QStringLiteral("The request head is over %1 bytes").arg(m_limits.maxHeadBytes));
        return offered;
    }
    // What follows the head went in too: give it back.
    const qsizetype taken = offered - (m_raw.size() - (end + 4));
    m_raw.truncate(end + 4);
    parseHead();
    m_raw.clear();
    if (m_state == State::Reading)
        checkBody();
    return taken;
}

void HttpRequestReader::parseHead()
{
    // Lines end in CRLF only: a lone CR or LF is how requests get smuggled past a reader that
    // splits lines differently.
    QByteArrayView rest(m_raw);
    rest.chop(2); // the empty line
    bool first = true;
    while (!rest.isEmpty()) {
        const qsizetype crlf = rest.indexOf(QByteArrayView("\r\n"));
        const QByteArrayView line = rest.first(crlf);
        rest = rest.sliced(crlf + 2);
        if (line.contains('\r') || line.contains('\n')) {
            fail(400, QStringLiteral("A line of the request head does not end in CRLF"));
            return;
        }
        if (first ? !parseRequestLine(line) : !parseField(line))
            return;
        first = false;
    }
    if (first)
        fail(400, QStringLiteral("The request has no request line"));
}

bool HttpRequestReader::parseRequestLine(QByteArrayView line)
{
    const qsizetype space1 = line.indexOf(' ');
    const qsizetype space2 = space1 < 0 ? -1 : line.indexOf(' ', space1 + 1);
    if (space2 < 0 || line.indexOf(' ', space2 + 1) >= 0) {
        fail(400, QStringLiteral("Malformed request line"));
        return false;
    }
    const QByteArrayView method = line.first(space1);
    const QByteArrayView target = line.sliced(space1 + 1, space2 - space1 - 1);
    const QByteArrayView version = line.sliced(space2 + 1);
    const bool visible = std::all_of(target.begin(), target.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (!isToken(method) || !target.startsWith('/') || !visible) {
        fail(400, QStringLiteral("Malformed request line"));
        return false;
    }
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.' ||
        !std::isdigit(static_cast<unsigned char>(version[5])) ||
        !std::isdigit(static_cast<unsigned char>(version[7]))) {
        fail(400, QStringLiteral("Malformed request line"));
        return false;
    }
    if (version[5] != '1') {
        fail(505, QStringLiteral("Only HTTP/1.0 and HTTP/1.1 are served"));
        return false;
    }
    m_head.method = method.toByteArray();
    m_head.target = target.toByteArray();
    m_head.minorVersion = version[7] - '0';
    return true;
}

bool HttpRequestReader::parseField(QByteArrayView line)
{
    // No whitespace before the colon and no folded lines (RFC 9112).
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView name = colon < 0 ? QByteArrayView() : line.first(colon);
    const QByteArrayView value = colon < 0 ? QByteArrayView() : trimmed(line.sliced(colon + 1));
    if (!isToken(name) || !isFieldValue(value)) {
        fail(400, QStringLiteral("Malformed header field"));
        return false;
    }
    m_head.headers.append({name.toByteArray(), value.toByteArray()});
    return true;
}

void HttpRequestReader::checkBody()
{
    QByteArray length;
    int lengths = 0;
    for (const auto& [name, value] : std::as_const(m_head.headers)) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Chunks would leave the size open until the end; no client of ours sends them.
            fail(411, QStringLiteral("A body needs a Content-Length"));
            return;
        }
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            length = value;
            ++lengths;
        }
    }
    // One length, digits only: two that disagree, or a list, frame the body ambiguously.
    const bool digits =
        !length.isEmpty() && length.size() <= 18 &&
        std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (lengths > 1 || (lengths == 1 && !digits)) {
        fail(400, QStringLiteral("Malformed Content-Length"));
        return;
    }
    m_bodyLeft = lengths == 1 ? length.toLongLong() : 0;
    if (m_bodyLeft > m_limits.maxBodyBytes) {
        fail(413, QStringLiteral("The body may be at most %1 bytes").arg(m_limits.maxBodyBytes));
        return;
    }
    m_inBody = true;
    if (m_bodyLeft == 0)
        m_state = State::Complete;
}

void HttpRequestReader::fail(int status, const QString& reason)
{
    m_state = State::Failed;
    m_failureStatus = status;
    m_failureReason = reason;
    m_raw.clear();
}
