/*
 * Keeps headers in a flat list, searched from the front without regard to case, so insertion order
 * survives. Setting and reading both work on the first match; append() skips the search, which is
 * how a name can come to repeat.
 */
#include "platform/http/http_headers.h"

HttpHeaders::HttpHeaders(std::initializer_list<std::pair<QString, std::optional<QString>>> entries)
{
    // Through set(), so a name listed twice keeps its first place and takes the last value.
    for (const auto& [name, value] : entries)
        set(name, value);
}

void HttpHeaders::set(const QString& name, std::optional<QString> value)
{
    const qsizetype index = indexOf(name);
    if (index < 0) {
        m_entries.append({name, std::move(value)});
        return;
    }
    m_entries[index].value = std::move(value);
    // A repeated header (only possible through append) collapses into the first entry.
    for (qsizetype i = m_entries.size() - 1; i > index; --i) {
        // Walking backwards, a removal shifts only entries already visited.
        if (m_entries.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            m_entries.removeAt(i);
    }
}

void HttpHeaders::append(const QString& name, std::optional<QString> value)
{
    m_entries.append({name, std::move(value)});
}

void HttpHeaders::remove(const QString& name)
{
    m_entries.removeIf(
        [&](const Entry& entry) { return entry.name.compare(name, Qt::CaseInsensitive) == 0; });
}

void HttpHeaders::merge(const HttpHeaders& other)
{
    for (const Entry& entry : other)
        set(entry.name, entry.value);
}

std::optional<QString> HttpHeaders::value(const QString& name) const
{
    const qsizetype index = indexOf(name);
    // A missing header and one switched off look the same here; contains() tells them apart.
    return index < 0 ? std::nullopt : m_entries.at(index).value;
}

bool HttpHeaders::contains(const QString& name) const
{
    return indexOf(name) >= 0;
}

qsizetype HttpHeaders::indexOf(const QString& name) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}
