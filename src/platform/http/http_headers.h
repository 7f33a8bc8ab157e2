#pragma once

#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

// An ordered list of HTTP headers whose names match without regard to case. An entry may
// hold an absent value: it keeps its place but is not sent, which lets a request switch a
// default header off.
class HttpHeaders {
public:
    struct Entry {
        QString name;
        std::optional<QString> value;
    };

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<std::pair<QString, std::optional<QString>>> entries);

    // Replaces the value of an existing entry in place (its name keeps its first spelling),
    // or appends a new entry.
    void set(const QString& name, std::optional<QString> value);
    // Appends without replacing: for answers that repeat a header.
    void append(const QString& name, std::optional<QString> value);
    void remove(const QString& name);
    // Applies every entry of `other` with set(), in its order.
    void merge(const HttpHeaders& other);

    // The value to send; absent when the header is missing or has an absent value.
    std::optional<QString> value(const QString& name) const;
    bool contains(const QString& name) const;

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<Entry>& entries() const { return m_entries; }
    QList<Entry>::const_iterator begin() const { return m_entries.cbegin(); }
    QList<Entry>::const_iterator end() const { return m_entries.cend(); }

private:
    qsizetype indexOf(const QString& name) const;

    QList<Entry> m_entries;
};
