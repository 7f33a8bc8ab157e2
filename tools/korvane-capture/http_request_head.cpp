/*
 * Works out from a stored request head the path to route on and whether the connection may be
 * reused after the answer.
 */
#include "http_request_head.h"

QByteArray HttpRequestHead::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

bool HttpRequestHead::keepAlive() const
{
    bool close = false;
    bool keep = false;
    for (const auto& [name, value] : headers) {
        if (name.compare("Connection", Qt::CaseInsensitive) != 0)
            continue;
        // A list of tokens, e.g. "keep-alive, Upgrade".
        for (const QByteArray& option : value.split(',')) {
            const QByteArray token = option.trimmed().toLower();
            close = close || token == "close";
            keep = keep || token == "keep-alive";
        }
    }
    // Both flags gather over repeated Connection fields, and close wins: "keep-alive, close" ends
    // the connection.
    return !close && (minorVersion >= 1 || keep);
}
