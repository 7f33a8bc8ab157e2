/*
 * Keeps a first-in, first-out list of faults for each service and hands them out one request at a
 * time. A control request is checked member by member into local variables and queued only when
 * all of it is valid, so a refused request leaves no trace. Each entry carries a count of the
 * requests it still applies to, and taking a fault lowers that count until the entry is removed.
 */
#include "fault_injector.h"

#include <climits>

namespace {

// Ten minutes, 600000 ms.
constexpr int maxDelayMs = 10 * 60 * 1000;
constexpr int maxCount = 10000;

// Only JSON integers pass: 2.5, 2.0 and "2" are all refused. The range test comes before the cast,
// so 3000000000 gives nothing and is not wrapped to a negative int.
std::optional<int> intMember(const boost::json::value& value)
{
    if (const auto* number = value.if_int64())
        return *number >= INT_MIN && *number <= INT_MAX ? std::optional<int>(int(*number))
                                                        : std::nullopt;
    return std::nullopt;
}

QByteArray bytes(const boost::json::string& text)
{
    return {text.data(), qsizetype(text.size())};
}

} // namespace

const QStringList& FaultInjector::serviceNames()
{
    // The order here is also the order of the services in describe().
    static const QStringList names{"backend", "capture", "storage", "support"};
    return names;
}

std::optional<QString> FaultInjector::add(const boost::json::object& request)
{
    Fault fault;
    QString service;
    // A request without a count affects one request.
    int count = 1;
    // Unknown members are refused so a misspelt option does not silently inject nothing.
    for (const auto& member : request) {
        const std::string_view key = member.key();
        const boost::json::value& value = member.value();
        if (key == "service") {
            if (!value.is_string())
                return QStringLiteral("\"service\" must be text");
            service = QString::fromUtf8(bytes(value.get_string()));
        } else if (key == "status") {
            const auto status = intMember(value);
            if (!status || *status < 200 || *status > 599)
                return QStringLiteral("\"status\" must be an integer from 200 to 599");
            fault.status = *status;
        } else if (key == "delayMs") {
            const auto delay = intMember(value);
            if (!delay || *delay < 0 || *delay > maxDelayMs)
                return QStringLiteral("\"delayMs\" must be an integer from 0 to %1")
                    .arg(maxDelayMs);
            fault.delayMs = *delay;
        } else if (key == "body") {
            if (!value.is_string())
                return QStringLiteral("\"body\" must be text");
            fault.body = bytes(value.get_string());
        } else if (key == "contentType") {
            if (!value.is_string())
                return QStringLiteral("\"contentType\" must be text");
            const QByteArray type = bytes(value.get_string());
            // A line break would end the header early and turn the rest of the text into further
            // header lines.
            if (type.contains('\r') || type.contains('\n'))
                return QStringLiteral("\"contentType\" must be one line");
            fault.contentType = type;
        } else if (key == "drop") {
            if (!value.is_bool())
                return QStringLiteral("\"drop\" must be true or false");
            fault.drop = value.get_bool();
        } else if (key == "count") {
            const auto n = intMember(value);
            if (!n || *n < 1 || *n > maxCount)
                return QStringLiteral("\"count\" must be an integer from 1 to %1").arg(maxCount);
            count = *n;
        } else {
            return QStringLiteral("unknown member \"%1\"")
                .arg(QString::fromUtf8(key.data(), key.size()));
        }
    }
    // Checked after the loop because members come in any order. A request without "service" leaves
    // the name empty, which is not in the list and is refused here too.
    if (!serviceNames().contains(service))
        return QStringLiteral("\"service\" must be one of: %1").arg(serviceNames().join(", "));
    // A second fault for the same service waits behind the first and does not replace it.
    m_pending[service].append({fault, count});
    return std::nullopt;
}

// With a count of 2, the first call leaves 1 remaining, the second removes the entry, and the
// third gets the next fault or nothing.
std::optional<Fault> FaultInjector::take(const QString& service)
{
    auto it = m_pending.find(service);
    if (it == m_pending.end() || it->isEmpty())
        return std::nullopt;
    Pending& first = it->first();
    // A copy, because first refers into the list and dangles once the entry is removed.
    const Fault fault = first.fault;
    if (--first.remaining == 0)
        it->removeFirst();
    return fault;
}

void FaultInjector::clear()
{
    m_pending.clear();
}

boost::json::object FaultInjector::describe() const
{
    boost::json::object result;
    // Every service gets a member, with an empty array when nothing is pending for it.
    for (const QString& service : serviceNames()) {
        boost::json::array list;
        for (const Pending& pending : m_pending.value(service)) {
            boost::json::object entry;
            if (pending.fault.status)
                entry["status"] = *pending.fault.status;
            entry["delayMs"] = pending.fault.delayMs;
            if (pending.fault.body)
                entry["body"] = pending.fault.body->toStdString();
            if (pending.fault.contentType)
                entry["contentType"] = pending.fault.contentType->toStdString();
            entry["drop"] = pending.fault.drop;
            entry["remaining"] = pending.remaining;
            list.push_back(std::move(entry));
        }
        result[service.toStdString()] = std::move(list);
    }
    return result;
}
