#include "peers/field_value_reader.h"

bool FieldValueReader::isTokenChar(char c)
{
    static constexpr QByteArrayView extra("!#$%&'*+-.^_`|~");
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           extra.contains(c);
}

void FieldValueReader::skipWhitespace()
{
    while (!atEnd() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
        ++m_pos;
}

bool FieldValueReader::take(char c)
{
    if (atEnd() || m_text[m_pos] != c)
        return false;
    ++m_pos;
    return true;
}

QByteArray FieldValueReader::token()
{
    const qsizetype start = m_pos;
    while (!atEnd() && isTokenChar(m_text[m_pos]))
        ++m_pos;
    return m_text.sliced(start, m_pos - start).toByteArray();
}

std::optional<QByteArray> FieldValueReader::quoted()
{
    if (!take('"'))
        return std::nullopt;
    QByteArray value;
    while (!atEnd()) {
        const auto c = static_cast<unsigned char>(m_text[m_pos++]);
        if (c == '"')
            return value;
        if (c == '\\') {
            if (atEnd())
                return std::nullopt;
            const auto escaped = static_cast<unsigned char>(m_text[m_pos++]);
            if (escaped < 0x20 && escaped != '\t')
                return std::nullopt;
            value.append(char(escaped));
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            return std::nullopt;
        } else {
            value.append(char(c));
        }
    }
    return std::nullopt; // no closing quote
}

std::optional<QList<QPair<QByteArray, QByteArray>>> FieldValueReader::parameters()
{
    QList<QPair<QByteArray, QByteArray>> result;
    for (;;) {
        skipWhitespace();
        if (atEnd())
            return result;
        if (!take(';'))
            return std::nullopt;
        skipWhitespace();
        const QByteArray name = token().toLower();
        if (name.isEmpty() || !take('='))
            return std::nullopt;
        std::optional<QByteArray> value =
            !atEnd() && m_text[m_pos] == '"' ? quoted() : std::optional<QByteArray>(token());
        if (!value || (value->isEmpty() && m_text[m_pos - 1] != '"'))
            return std::nullopt;
        if (parameter(result, name))
            return std::nullopt;
        result.append({name, *value});
    }
}

std::optional<QByteArray>
FieldValueReader::parameter(const QList<QPair<QByteArray, QByteArray>>& list,
                            const QByteArray& name)
{
    for (const auto& [key, value] : list) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}
