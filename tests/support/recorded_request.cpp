/*
 * Lookups on a recorded request, worked out from its target and header list at each call.
 */
#include "support/recorded_request.h"

QByteArray RecordedRequest::path() const
{
    const qsizetype mark = target.indexOf('?');
    // The first question mark splits: `/a?b=1?c` has path `/a` and query `b=1?c`.
    return mark < 0 ? target : target.left(mark);
}

QByteArray RecordedRequest::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    return headerCount(name) > 0;
}

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // An absent header looks like an empty one here; hasHeader() tells them apart.
    return {};
}

int RecordedRequest::headerCount(const QByteArray& name) const
{
    // The `::` is needed because this member hides the free function.
    return ::headerCount(headers, name);
}

int headerCount(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    int count = 0;
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}
