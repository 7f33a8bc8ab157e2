#include "local_caller_check.h"

namespace {

QByteArray trimmedLower(const QByteArray& value)
{
    // Optional whitespace around a field value is only spaces and tabs (RFC 9110).
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && (value[begin] == ' ' || value[begin] == '\t'))
        ++begin;
    while (end > begin && (value[end - 1] == ' ' || value[end - 1] == '\t'))
        --end;
    return value.mid(begin, end - begin).toLower();
}

} // namespace

std::optional<QString> LocalCallerCheck::refusal(const Headers& headers, quint16 port)
{
    QList<QByteArray> hosts;
    for (const auto& [name, value] : headers) {
        const QByteArray field = name.toLower();
        if (field == "host") {
            hosts.append(trimmedLower(value));
        } else if (field == "origin") {
            // Programs on this machine never send one; browsers do on every cross-site request
            // that could change something, even as "null".
            return QStringLiteral("Requests from web pages are not served (Origin)");
        } else if (field == "sec-fetch-site") {
            const QByteArray site = trimmedLower(value);
            if (site == "cross-site" || site == "same-site")
                return QStringLiteral("Requests from web pages are not served (Sec-Fetch-Site)");
        }
    }
    const QByteArray suffix = ':' + QByteArray::number(port);
    const bool own = hosts.size() == 1 &&
                     (hosts.first() == "127.0.0.1" + suffix ||
                      hosts.first() == "localhost" + suffix || hosts.first() == "[::1]" + suffix);
    if (!own)
        return QStringLiteral("Only requests for Host 127.0.0.1:%1, localhost:%1 or [::1]:%1 are "
                              "served")
            .arg(port);
    return std::nullopt;
}
