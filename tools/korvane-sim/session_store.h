#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Session tokens issued at sign-in, each bound to its user; held in memory only, so a restart
// of the simulator ends every session as a backend restart would.
class SessionStore {
public:
    QString issue(const QString& userName);
    std::optional<QString> userFor(const QString& token) const;
    void clear() { m_users.clear(); }
    qsizetype size() const { return m_users.size(); }

private:
    QHash<QString, QString> m_users;
};
