#pragma once

#include <QString>

#include <optional>

// The demo operator's sign-in and the storage API key, kept in <state>/demo-account.ini (owner
// only) so a run script can hand them to the app. The password is stored nowhere else in clear.
struct DemoAccount {
    QString userName;
    QString password;
    QString storageApiKey;

    // A user name of 8 characters (lower-case letters and "_"), a password of 10 lower-case
    // letters and digits and a key of 40 letters and digits, the shapes the app expects.
    static DemoAccount generate(const QString& userName);
    static bool isValidUserName(const QString& userName);
    static std::optional<DemoAccount> load(const QString& path);
    std::optional<QString> save(const QString& path) const;
};
