#pragma once

#include "sim_user.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The backend stand-in's users, in <state>/users.json with salted PBKDF2 password hashes.
class UserStore {
public:
    // A salted hash and the work factor it was made with (each entry keeps its own count).
    struct StoredHash {
        QByteArray salt;
        QByteArray hash;
        int iterations = 0;

        static StoredHash make(const QString& password, int iterations);
        // The slow part of a sign-in; safe on any thread.
        bool matches(const QString& password) const;
    };

    // iterations: the work factor of hashes made from now on.
    UserStore(QString path, int iterations);

    // Reads the file; a missing file is an empty store. Returns the reason when it is broken.
    std::optional<QString> load();
    bool isEmpty() const { return m_entries.isEmpty(); }
    int iterations() const { return m_iterations; }
    // Adds a user and saves the file.
    std::optional<QString> add(const SimUser& user, const QString& password);

    // The user's hash, or for a name nobody has a stand-in of today's work factor, so checking
    // a password takes as long whether the name exists or not.
    StoredHash hashFor(const QString& userName) const;
    // Replaces the user's hash (after a sign-in, by one of today's work factor) and saves.
    std::optional<QString> replaceHash(const QString& userName, const StoredHash& hash);

    std::optional<SimUser> findByName(const QString& userName) const;
    std::optional<SimUser> findById(qint64 userId) const;

private:
    struct Entry {
        SimUser user;
        StoredHash password;
    };

    std::optional<QString> save() const;

    QString m_path;
    int m_iterations;
    StoredHash m_standIn;
    QList<Entry> m_entries;
};
