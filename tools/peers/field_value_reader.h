#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <optional>

// A cursor over one header field value: "value; name=token; name="quoted"" (RFC 9110 5.6).
// Every read either takes exactly what the grammar allows or nothing.
class FieldValueReader {
public:
    explicit FieldValueReader(QByteArrayView text) : m_text(text) {}

    // RFC 9110 tchar.
    static bool isTokenChar(char c);

    bool atEnd() const { return m_pos >= m_text.size(); }
    void skipWhitespace();
    bool take(char c);
    QByteArray token();
    // A quoted-string with its quoted-pairs resolved; nothing when it is malformed.
    std::optional<QByteArray> quoted();
    // The parameters after the main value, names lower-cased; none may repeat.
    std::optional<QList<QPair<QByteArray, QByteArray>>> parameters();

    static std::optional<QByteArray> parameter(const QList<QPair<QByteArray, QByteArray>>& list,
                                               const QByteArray& name);

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};
