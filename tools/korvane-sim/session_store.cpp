/*
 * Hands out random session tokens and looks up the user behind each; a user may hold several at
 * once, since the token is the key.
 */
#include "session_store.h"

#include <QByteArray>
#include <QRandomGenerator>

QString SessionStore::issue(const QString& userName)
{
    QByteArray bytes(32, Qt::Uninitialized);
    // fillRange() counts quint32 values, not bytes: 32 / 4 = 8. The 32 bytes become 43 URL-safe
    // characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / int(sizeof(quint32)));
    const QString token = QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_users.insert(token, userName);
    return token;
}

std::optional<QString> SessionStore::userFor(const QString& token) const
{
    const auto it = m_users.constFind(token);
    if (it == m_users.constEnd())
        return std::nullopt;
    return *it;
}
