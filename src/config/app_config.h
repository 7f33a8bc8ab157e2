#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QSettings;

// The service settings, read once at start-up: build-time values, each overridden by the
// installation INI when it sets the key. Secrets here are never logged.
class AppConfig {
public:
    QString backendHost;
    QString storageHost;
    QString uploadHost;
    QString supportHost;
    QString storageApiKey;
    QString extraCaFile;
    QString testUserName;
    QString testPassword;
    // The camera capture service's root. Always the local service in the product; tests point
    // it at their own peer.
    QUrl captureRoot = QUrl(QStringLiteral("http://127.0.0.1:5000"));
    // The installation INI that was read, named when a required key is missing.
    QString installationFile;
    // The INI exists but could not be read (its permissions): every key of it is missing then.
    bool installationUnreadable = false;

    // Something wrong with the settings that can be told without a request, for the console
    // (English) and the login screen (German). Without this, each of them would only surface as
    // "Ungültige Anmeldedaten" at the first sign-in.
    struct Problem {
        QString console;
        QString hint;
    };

    // Build-time values overridden by the system-wide INI (organisation "Korvane",
    // application "korvane-photo").
    static AppConfig load();
    static AppConfig fromBuild();
    // Applies the [services] and [testAccount] keys present in `settings` over `base`.
    static AppConfig overriddenBy(const AppConfig& base, QSettings& settings);

    QUrl backendRoot() const; // https, port 8080 unless the host names one
    QUrl storageRoot() const; // https, port 443 unless the host names one, path "/"
    QUrl uploadRoot() const;  // https, port 443 unless the host names one
    QUrl supportRoot() const; // http, port 80 unless the host names one

    bool hasTestAccount() const { return !testUserName.isEmpty(); }

    // The required keys left empty by both the build and the installation INI, in the INI's
    // order. Without them every request fails in ways that do not point at the cause.
    QStringList missingKeys() const;
    // An unreadable INI, required keys not set, a host setting that is not "host" or
    // "host:port", and a CA file that is missing or holds no PEM certificate, in that order.
    QList<Problem> problems() const;

private:
    static QUrl root(const QString& scheme, const QString& hostSetting, int defaultPort);
};
