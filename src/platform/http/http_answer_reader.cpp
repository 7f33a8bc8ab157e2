/*
 * Parses an HTTP/1.x answer piece by piece as a state machine. read() buffers the new bytes and
 * calls step() until it returns false: more bytes are needed, the answer ended or it failed. Once
 * the head is whole, chooseFraming() decides whether the body ends by length, by chunks or with
 * the connection, and closeInput() settles the last case. The parsers work on views into m_input
 * from m_pos on, while m_scan remembers how far an unfinished search got.
 */
#include "platform/http/http_answer_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A chunk size of more hex digits would not fit in 63 bits.
constexpr qsizetype kMaxChunkSizeDigits = 15;
// Content-Length digits that cannot overflow 63 bits.
constexpr qsizetype kMaxLengthDigits = 18;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The -1 for any other character is how readChunkSize finds the end of the digits.
int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isTokenChar(char c)
{
    static const char kSeparators[] = "!#$%&'*+-.^_`|~";
    // strchr also matches the terminating NUL, so without the check before it a zero byte would
    // count as a token character.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) ||
           (c != '\0' && std::strchr(kSeparators, c) != nullptr);
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t';
}

// Field values and reason phrases: visible characters, spaces, tabs and bytes above 127; no
// control character, so no line break hidden in a value.
bool isFieldText(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        // char may be signed; without the cast, bytes above 127 would be negative there and fail
        // the test against 0x20.
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isWhitespace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isWhitespace(text.back()))
        text.chop(1);
    return text;
}

// A Content-Length of digits only; repeated values (one per line) must agree. -1 otherwise.
qint64 parseLength(QByteArrayView value)
{
    qint64 length = -1;
    while (true) {
        const qsizetype comma = value.indexOf(',');
        const QByteArrayView part = trimmed(comma < 0 ? value : value.first(comma));
        // An empty part is refused too, so "5," and "5,,5" give -1. The size check comes before
        // the digits are summed, which keeps the sum below 10^18.
        if (part.isEmpty() || part.size() > kMaxLengthDigits ||
            !std::all_of(part.begin(), part.end(), isDigit))
            return -1;
        qint64 number = 0;
        for (const char c : part)
            number = number * 10 + (c - '0');
        // Values are compared as numbers: "5, 05" gives 5, while "5, 6" gives -1.
        if (length >= 0 && number != length)
            return -1;
        length = number;
        if (comma < 0)
            return length;
        value = value.sliced(comma + 1);
    }
}

// Whether the last transfer coding is chunked; -1 when chunked comes earlier, which no sender
// may do.
int endsChunked(QByteArrayView value)
{
    bool chunked = false;
    while (true) {
        const qsizetype comma = value.indexOf(',');
        const QByteArrayView coding = trimmed(comma < 0 ? value : value.first(comma));
        // Reached with chunked set only when something follows it: "gzip, chunked" gives 1, "gzip"
        // gives 0, and both "chunked, gzip" and "chunked, chunked" give -1.
        if (chunked)
            return -1;
        chunked = coding.compare("chunked", Qt::CaseInsensitive) == 0;
        if (comma < 0)
            return chunked ? 1 : 0;
        value = value.sliced(comma + 1);
    }
}

} // namespace

HttpAnswerReader::HttpAnswerReader(bool headRequest, qint64 maxBodyBytes)
    : m_headRequest(headRequest), m_maxBodyBytes(maxBodyBytes)
{
}

QByteArray HttpAnswerReader::field(QByteArrayView name) const
{
    // The index holds lower-case names, so the lookup ignores case. An absent field and one with
    // an empty value both come back empty.
    const auto it = m_fieldIndex.constFind(name.toByteArray().toLower());
    return it == m_fieldIndex.constEnd() ? QByteArray() : m_fields.at(*it).value;
}

QByteArrayList HttpAnswerReader::read(QByteArray bytes)
{
    QByteArrayList body;
    if (bytes.isEmpty() || m_step == Step::Complete || m_step == Step::Failed)
        return body;
    // With nothing left over, the new array becomes the buffer itself and no bytes are joined.
    if (unread() == 0) {
        m_input = std::move(bytes);
        m_pos = 0;
    } else {
        // Dropping what was read only once it is at least half the buffer keeps this linear
        // when a line arrives a byte at a time.
        if (m_pos >= m_input.size() / 2) {
            // m_scan counts from m_pos, so it stays right when the bytes before m_pos go.
            m_input.remove(0, m_pos);
            m_pos = 0;
        }
        m_input.append(bytes);
    }
    while (step(body)) {
    }
    // Nothing in the buffer is needed any more; after the end or a fault this also drops bytes
    // that were not read.
    if (unread() == 0 || m_step == Step::Complete || m_step == Step::Failed) {
        m_input.clear();
        m_pos = 0;
        m_scan = 0;
    }
    return body;
}

bool HttpAnswerReader::closeInput()
{
    if (m_step == Step::UntilClose) {
        m_step = Step::Complete;
        return true;
    }
    if (m_step == Step::Complete)
        return true;
    if (m_step != Step::Failed)
        fail(Fault::Truncated, QStringLiteral("The connection closed before the answer ended"));
    return false;
}

bool HttpAnswerReader::step(QByteArrayList& body)
{
    switch (m_step) {
    case Step::Head:
        return readHead();
    case Step::LengthBody:
    case Step::ChunkData: {
        // The minimum is taken in 64 bits because the remaining length may not fit a qsizetype;
        // the result does, being no larger than unread().
        const qsizetype length = qsizetype(std::min<qint64>(m_remaining, unread()));
        if (length == 0)
            return false;
        body.append(takePiece(length));
        m_remaining -= length;
        // The piece took all unread bytes, so the rest of the body has to arrive first.
        if (m_remaining > 0)
            return false;
        // A chunk's data is followed by a line end of its own, which the next step checks; a body
        // with a declared length ends right here.
        m_step = m_step == Step::LengthBody ? Step::Complete : Step::ChunkDataEnd;
        return m_step != Step::Complete;
    }
    case Step::UntilClose: {
        const qsizetype length = unread();
        if (length == 0)
            return false;
        // No length was announced, so bytes are counted as they come. A piece that would pass the
        // limit is refused whole, not cut to fit.
        if (!fitsBody(length))
            return false;
        m_bodyBytes += length;
        body.append(takePiece(length));
        return false;
    }
    case Step::ChunkSize:
        return readChunkSize();
    case Step::ChunkDataEnd:
        if (unread() < 2)
            return false;
        if (m_input.at(m_pos) != '\r' || m_input.at(m_pos + 1) != '\n')
            return fail(Fault::Malformed, QStringLiteral("The answer's chunk does not end"));
        // These two bytes are not counted here: readChunkSize already added them to m_bodyBytes
        // with the data.
        consume(2);
        m_step = Step::ChunkSize;
        return true;
    case Step::Trailers:
        return readTrailer();
    case Step::Complete:
    case Step::Failed:
        return false;
    }
    return false;
}

qsizetype HttpAnswerReader::lineEnd(qsizetype maxLength, const char* what)
{
    const QByteArrayView rest(m_input.constData() + m_pos, unread());
    // A line's CR may have arrived last time without its LF: look again from there.
    const qsizetype cr = rest.indexOf(QByteArrayView("\r\n"), std::max<qsizetype>(m_scan - 1, 0));
    if (cr >= 0 && cr <= maxLength) {
        m_scan = 0;
        return cr;
    }
    // Giving up on a line that is too long even before its end is seen keeps the buffer from
    // growing while the sender withholds the line break.
    if (cr > maxLength || rest.size() > maxLength) {
        fail(Fault::TooLarge,
             QStringLiteral("The answer's %1 is too long").arg(QLatin1String(what)));
        return -1;
    }
    m_scan = rest.size();
    return -1;
}

bool HttpAnswerReader::readHead()
{
    const QByteArrayView rest(m_input.constData() + m_pos, unread());
    // What the interim heads read so far have left of the limit.
    const qsizetype room = kMaxHeadBytes - m_headBytes;
    // The four-byte end of the head may be split between reads, so the search steps back three
    // bytes: after 100 searched bytes it resumes at 97.
    const qsizetype end =
        rest.indexOf(QByteArrayView("\r\n\r\n"), std::max<qsizetype>(m_scan - 3, 0));
    if (end < 0 || end + 4 > room) {
        if (end >= 0 || rest.size() > room)
            return fail(Fault::TooLarge, QStringLiteral("The answer's head is too large"));
        m_scan = rest.size();
        return false;
    }
    m_scan = 0;
    // The view leaves out the blank line; the end + 4 further down accounts for it.
    const QByteArrayView head = rest.first(end);
    const qsizetype lineBreak = head.indexOf(QByteArrayView("\r\n"));
    const QByteArrayView statusLine = lineBreak < 0 ? head : head.first(lineBreak);
    if (!parseStatusLine(statusLine))
        return false;
    if (m_status < 200) {
        // An interim answer (100 Continue and the like) comes before the real one; its head
        // counts against the same limit.
        if (m_status == 101)
            return fail(Fault::Malformed,
                        QStringLiteral("The answer switches protocols, which was not asked"));
        if (lineBreak >= 0 && !parseFields(head.sliced(lineBreak + 2)))
            return false;
        // An interim answer's fields are checked but must not mix with those of the final head,
        // which parseFields would join to them.
        m_fields.clear();
        m_fieldIndex.clear();
        m_headBytes += end + 4;
        consume(end + 4);
        // The next step looks for another head, perhaps already in the buffer.
        return true;
    }
    if (lineBreak >= 0 && !parseFields(head.sliced(lineBreak + 2)))
        return false;
    m_headBytes += end + 4;
    consume(end + 4);
    // Set before the framing is chosen, so hasHead() is true even when the framing then fails the
    // answer.
    m_headDone = true;
    return chooseFraming();
}

bool HttpAnswerReader::parseStatusLine(QByteArrayView line)
{
    // "HTTP/1.x 200", then nothing or a space and a reason.
    const bool valid = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line[7]) &&
                       line[8] == ' ' && isDigit(line[9]) && isDigit(line[10]) &&
                       isDigit(line[11]) && (line.size() == 12 || line[12] == ' ') &&
                       isFieldText(line.sliced(12));
    // The size is tested first, which keeps the fixed indexes in range: "HTTP/1.1 200" is exactly
    // 12 characters long.
    if (!valid)
        return fail(Fault::Malformed, QStringLiteral("The answer is not HTTP/1.x"));
    m_status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (m_status < 100 || m_status > 599)
        return fail(Fault::Malformed, QStringLiteral("The answer's status is not one of HTTP"));
    // Index 12 is the space, so "HTTP/1.1 200 OK" gives "OK", and a line that stops at the space
    // gives an empty reason.
    m_reason = line.size() > 13 ? line.sliced(13).toByteArray() : QByteArray();
    return true;
}

bool HttpAnswerReader::parseFields(QByteArrayView block)
{
    qsizetype last = -1; // the field a folded line continues
    while (true) {
        const qsizetype lineBreak = block.indexOf(QByteArrayView("\r\n"));
        const QByteArrayView line = lineBreak < 0 ? block : block.first(lineBreak);
        if (!line.isEmpty() && isWhitespace(line.front())) {
            // An old-style folded line continues the previous value after a space.
            const QByteArrayView more = trimmed(line);
            // A folded line at the very start has no field to continue.
            if (last < 0 || !isFieldText(more))
                return fail(Fault::Malformed,
                            QStringLiteral("The answer holds a malformed header"));
            // The continuation goes to the joined value when the name was repeated: the lines "A:
            // 1", "A: 2" and " 3" end up as "1, 2 3".
            QByteArray& value = m_fields[last].value;
            if (!more.isEmpty())
                value += (value.isEmpty() ? QByteArray() : QByteArray(" ")) + more.toByteArray();
        } else {
            const qsizetype colon = line.indexOf(':');
            // A line without a colon gets an empty name, which isToken refuses. The name is not
            // trimmed, so a space before the colon is refused as well.
            const QByteArrayView name = colon < 0 ? QByteArrayView() : line.first(colon);
            const QByteArrayView value =
                colon < 0 ? QByteArrayView() : trimmed(line.sliced(colon + 1));
            if (!isToken(name) || !isFieldText(value))
                return fail(Fault::Malformed,
                            QStringLiteral("The answer holds a malformed header"));
            const QByteArray key = name.toByteArray().toLower();
            const auto it = m_fieldIndex.constFind(key);
            if (it != m_fieldIndex.constEnd()) {
                last = *it;
                // A repeated Content-Length of 5 becomes "5, 5" here, the form parseLength takes
                // apart again.
                m_fields[last].value += ", " + value.toByteArray();
            } else {
                // Only new names count towards the limit; repeated ones were joined above.
                if (m_fields.size() >= kMaxHeaderFields)
                    return fail(Fault::TooLarge,
                                QStringLiteral("The answer has more than %1 headers")
                                    .arg(kMaxHeaderFields));
                last = m_fields.size();
                m_fieldIndex.insert(key, last);
                m_fields.append({name.toByteArray(), value.toByteArray()});
            }
        }
        if (lineBreak < 0)
            return true;
        block = block.sliced(lineBreak + 2);
    }
}

bool HttpAnswerReader::chooseFraming()
{
    // These answers have no body whatever their headers declare, so the framing headers are not
    // even looked at.
    if (m_headRequest || m_status == 204 || m_status == 304) {
        m_step = Step::Complete;
        return false;
    }
    const auto transfer = m_fieldIndex.constFind(QByteArrayLiteral("transfer-encoding"));
    if (transfer != m_fieldIndex.constEnd()) {
        // A transfer coding overrides a declared length.
        const int chunked = endsChunked(m_fields.at(*transfer).value);
        if (chunked < 0)
            return fail(Fault::Malformed,
                        QStringLiteral("The answer's transfer coding is malformed"));
        // When the last coding is not chunked, nothing marks the end of the body but the close.
        // Codings other than chunked are not undone: their bytes are returned as received.
        m_step = chunked ? Step::ChunkSize : Step::UntilClose;
        return true;
    }
    const auto length = m_fieldIndex.constFind(QByteArrayLiteral("content-length"));
    if (length == m_fieldIndex.constEnd()) {
        m_step = Step::UntilClose;
        return true;
    }
    m_remaining = parseLength(m_fields.at(*length).value);
    if (m_remaining < 0)
        return fail(Fault::Malformed, QStringLiteral("The answer's length is not a number"));
    // An announced length over the limit fails the answer before any of its body is taken.
    if (!fitsBody(m_remaining))
        return false;
    // The LengthBody step therefore does not count its pieces again.
    m_bodyBytes = m_remaining; // announced and counted
    // An empty body has to complete here, because the LengthBody step finishes only after taking a
    // piece.
    m_step = m_remaining == 0 ? Step::Complete : Step::LengthBody;
    return m_step != Step::Complete;
}

bool HttpAnswerReader::readChunkSize()
{
    // Everything buffered is checked, even before a line end is found, so an unfinished size line
    // cannot outgrow the body limit.
    if (!fitsBody(unread()))
        return false;
    const qsizetype end = lineEnd(kMaxHeadBytes, "chunk size");
    if (end < 0)
        return false;
    const QByteArrayView line(m_input.constData() + m_pos, end);
    qsizetype digits = 0;
    qint64 size = 0;
    for (; digits < line.size() && hexValue(line[digits]) >= 0; ++digits) {
        // The sixteenth digit fails, leading zeros included. Fifteen digits stay below 2^60, so
        // neither the sum nor the later size + 2 can overflow.
        if (digits == kMaxChunkSizeDigits)
            return fail(Fault::TooLarge, QStringLiteral("The answer's chunk is too large"));
        // For "1a" this gives 0 * 16 + 1 = 1, then 1 * 16 + 10 = 26.
        size = size * 16 + hexValue(line[digits]);
    }
    // Extensions after the size are allowed and ignored.
    const QByteArrayView extension = trimmed(line.sliced(digits));
    // "1a;x=1" and "1a ;x=1" are both read as 26, while "1a x" and a line without digits are
    // refused.
    if (digits == 0 || (!extension.isEmpty() && extension.front() != ';') ||
        !isFieldText(extension))
        return fail(Fault::Malformed, QStringLiteral("The answer's chunk size is not a number"));
    // The size line counts too, so many tiny chunks cannot slip past the limit: "5", "hello" and
    // their line ends use 3 + 7 = 10 bytes of it.
    m_bodyBytes += end + 2;
    consume(end + 2);
    // The last chunk has no data and no line end of its own; the trailers follow at once.
    if (size == 0) {
        m_step = Step::Trailers;
        return true;
    }
    // The data and its line end, announced: refused before it arrives.
    if (!fitsBody(size + 2))
        return false;
    m_bodyBytes += size + 2;
    m_remaining = size;
    m_step = Step::ChunkData;
    return true;
}

bool HttpAnswerReader::readTrailer()
{
    if (!fitsBody(unread()))
        return false;
    // The room shrinks with each line, so the bound applies to the trailers together and not to
    // each one.
    const qsizetype end = lineEnd(kMaxHeadBytes - m_trailerBytes, "trailer");
    if (end < 0)
        return false;
    const QByteArrayView line(m_input.constData() + m_pos, end);
    m_trailerBytes += end + 2;
    m_bodyBytes += end + 2;
    // consume() moves only m_pos and leaves m_input alone, so the view in line can still be read
    // below.
    consume(end + 2);
    // The empty line ends the trailers and with them the answer.
    if (line.isEmpty()) {
        m_step = Step::Complete;
        return false;
    }
    // Trailer fields are checked like headers, then dropped: nothing here needs them.
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || !isToken(line.first(colon)) || !isFieldText(line.sliced(colon + 1)))
        return fail(Fault::Malformed, QStringLiteral("The answer holds a malformed trailer"));
    return true;
}

bool HttpAnswerReader::fitsBody(qint64 more)
{
    // Written as a subtraction so that the test itself cannot overflow on a huge announced size.
    // With a limit of 100 and 90 counted, 10 more fit and 11 do not.
    if (m_maxBodyBytes <= 0 || more <= m_maxBodyBytes - m_bodyBytes)
        return true;
    return fail(
        Fault::TooLarge,
        QStringLiteral("The answer is larger than the limit of %1 bytes").arg(m_maxBodyBytes));
}

QByteArray HttpAnswerReader::takePiece(qsizetype length)
{
    if (length == unread()) {
        // Removing from the front of an array held only here moves its start, no bytes.
        QByteArray piece = std::exchange(m_input, QByteArray());
        piece.remove(0, m_pos);
        m_pos = 0;
        m_scan = 0;
        return piece;
    }
    // Unread bytes follow the piece, so it is copied out and the buffer stays.
    QByteArray piece = m_input.sliced(m_pos, length);
    consume(length);
    return piece;
}

void HttpAnswerReader::consume(qsizetype length)
{
    m_pos += length;
}

bool HttpAnswerReader::fail(Fault fault, const QString& text)
{
    // The first fault stays; a later one does not replace its text. The result is always false, so
    // a step can fail and stop with one return.
    if (m_step != Step::Failed) {
        m_step = Step::Failed;
        m_fault = fault;
        m_errorString = text;
    }
    return false;
}
