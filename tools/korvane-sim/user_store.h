#pragma once

#include "sim_user.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The backend stand-in's users, in <state>/users.json with salted PBKDF2 password hashes.
class UserStore {
public:
    explicit UserStore(QString path);

    // Reads the file; a missing file is an empty store. Returns the reason when it is broken.
    std::optional<QString> load();
    bool isEmpty() const { return m_entries.isEmpty(); }
    // Adds a user and saves the file.
    std::optional<QString> add(const SimUser& user, const QString& password);

    std::optional<SimUser> verify(const QString& userName, const QString& password) const;
    std::optional<SimUser> findByName(const QString& userName) const;
    std::optional<SimUser> findById(qint64 userId) const;

private:
    struct Entry {
        SimUser user;
        QByteArray salt;
        QByteArray hash;
        int iterations = 0;
    };

    static QByteArray derive(const QString& password, const QByteArray& salt, int iterations);
    std::optional<QString> save() const;

    QString m_path;
    QList<Entry> m_entries;
};
