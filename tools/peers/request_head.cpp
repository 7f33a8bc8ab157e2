/*
 * Splits the raw head of a request into method, target and header fields, then derives path, query
 * and body framing from them on demand. Parsing refuses nothing, so a bad Content-Length shows up
 * only when declaredBody is asked.
 */
#include "peers/request_head.h"

#include <QList>

#include <optional>

RequestHead RequestHead::parse(const QByteArray& head)
{
    RequestHead result;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    result.method = requestLine.value(0);
    result.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting at LF leaves the CR of a CRLF on the line; trimming drops it.
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Position 0 would mean an empty field name, so such lines are skipped like those without
        // a colon.
        if (colon > 0)
            result.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return result;
}

QByteArray RequestHead::path() const
{
    QByteArray path = target;
    if (const qsizetype scheme = path.indexOf("://"); scheme >= 0 && !path.startsWith('/')) {
        const qsizetype slash = path.indexOf('/', scheme + 3);
        path = slash >= 0 ? path.mid(slash) : QByteArray("/");
    }
    const qsizetype query = path.indexOf('?');
    return query >= 0 ? path.left(query) : path;
}

QByteArray RequestHead::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

RequestHead::DeclaredBody RequestHead::declaredBody() const
{
    std::optional<qint64> declared;
    for (const auto& [name, value] : headers) {
        const QByteArray lowerName = name.toLower();
        if (lowerName == "transfer-encoding")
            return {DeclaredBody::Kind::TransferEncoding, 0};
        if (lowerName != "content-length")
            continue;
        // At most 18 digits always fit a qint64, so toLongLong cannot overflow. Signs and inner
        // blanks fail the digit check.
        bool ok = value.size() <= 18 && !value.isEmpty();
        for (const char c : value)
            ok = ok && c >= '0' && c <= '9';
        const qint64 length = ok ? value.toLongLong() : -1;
        // Equal repeats pass: 5 and 5 give 5, while 5 and 6 are malformed.
        if (!ok || (declared && *declared != length))
            return {DeclaredBody::Kind::Malformed, 0};
        declared = length;
    }
    return {DeclaredBody::Kind::Length, declared.value_or(0)};
}
