/*
 * Builds the service settings in layers and turns the host settings into URLs. load() starts from
 * the build's values, lets the installation INI replace the keys it sets and notes whether that
 * file could be read. Hosts stay as typed until a root method passes them through root(), which
 * gives an invalid QUrl for an unusable one. missingKeys() and problems() inspect the finished
 * object without sending a request, so main() can report faults before it sets up the services.
 */
#include "config/app_config.h"

#include "config/build_config.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>

#include <optional>
#include <utility>

namespace {

// The value of `key` in `[group]` exactly as the file has it, or nothing when it is not set.
// QSettings' INI reader takes a backslash as the start of an escape (and a comma as a list
// separator), so the Windows path C:\ProgramData\Korvane\korvane-ca.pem would come back as
// "C:rogramDataorvaneorvane-ca.pem". Paths are read here as an administrator copies them from
// Explorer; surrounding quotes are dropped, and the last line for a key wins, as in QSettings.
std::optional<QString> valueAsWritten(const QString& fileName, const QString& group,
                                      const QString& key)
{
    QFile file(fileName);
    // A file that cannot be opened counts as one without the key, so the caller's value stays.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QString section;
    std::optional<QString> found;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine()).trimmed();
        // With a byte order mark left in front, a first line such as [services] would fail the
        // bracket test below.
        if (line.startsWith(QChar(0xfeff)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        // Only the first '=' separates key from value, so a value may contain more of them.
        // Section and key must match exactly, including case.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || section != group || line.left(equals).trimmed() != key)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
            value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        found = value;
    }
    return found;
}

// A file path from the INI, as written (see valueAsWritten).
void overridePathFrom(QSettings& settings, const char* key, QString& target)
{
    // Only the INI format has a text file that can be parsed here; with any other format the
    // target keeps its value.
    if (settings.format() != QSettings::IniFormat)
        return;
    // The current group names the section to search, so the call belongs between beginGroup and
    // endGroup.
    const QString group = settings.group();
    if (const auto value = valueAsWritten(settings.fileName(), group, QString::fromLatin1(key)))
        target = *value;
}

// Presence decides, not content: a line "uploadHost=" replaces the build's host with an empty one,
// which missingKeys() then reports.
void overrideFrom(QSettings& settings, const char* key, QString& target)
{
    const QString name = QString::fromLatin1(key);
    if (settings.contains(name))
        target = settings.value(name).toString();
}

} // namespace

// The lowest layer. Fields without a build value, such as captureRoot, keep their member defaults.
AppConfig AppConfig::fromBuild()
{
    AppConfig config;
    config.backendHost = QString::fromUtf8(BuildConfig::backendHost);
    config.storageHost = QString::fromUtf8(BuildConfig::storageHost);
    config.uploadHost = QString::fromUtf8(BuildConfig::uploadHost);
    config.supportHost = QString::fromUtf8(BuildConfig::supportHost);
    config.storageApiKey = QString::fromUtf8(BuildConfig::storageApiKey);
    config.extraCaFile = QString::fromUtf8(BuildConfig::extraCaFile);
    config.testUserName = QString::fromUtf8(BuildConfig::testUser);
    config.testPassword = QString::fromUtf8(BuildConfig::testPassword);
    return config;
}

// Works on a copy, so a key absent from `settings` keeps its value from `base`. Each group must be
// closed before the next opens, or the second would be looked up as services/testAccount.
AppConfig AppConfig::overriddenBy(const AppConfig& base, QSettings& settings)
{
    AppConfig config = base;
    settings.beginGroup(QStringLiteral("services"));
    overrideFrom(settings, "backendHost", config.backendHost);
    overrideFrom(settings, "storageHost", config.storageHost);
    overrideFrom(settings, "uploadHost", config.uploadHost);
    overrideFrom(settings, "supportHost", config.supportHost);
    overrideFrom(settings, "storageApiKey", config.storageApiKey);
    overridePathFrom(settings, "extraCaFile", config.extraCaFile);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("testAccount"));
    overrideFrom(settings, "userName", config.testUserName);
    overrideFrom(settings, "password", config.testPassword);
    settings.endGroup();
    return config;
}

AppConfig AppConfig::load()
{
    QSettings installation(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Korvane"),
                           QStringLiteral("korvane-photo"));
    AppConfig config = overriddenBy(fromBuild(), installation);
    // QSettings gives the path even when no such file exists, so messages can still name the place
    // that was searched.
    config.installationFile = installation.fileName();
    QFile file(config.installationFile);
    // A missing file is no error, since the build's values may suffice. Only a file that exists
    // but refuses to open sets the flag; the open is just a probe.
    config.installationUnreadable = file.exists() && !file.open(QIODevice::ReadOnly);
    return config;
}

QStringList AppConfig::missingKeys() const
{
    const std::pair<const char*, const QString*> required[] = {
        {"backendHost", &backendHost},     {"storageHost", &storageHost},
        {"uploadHost", &uploadHost},       {"supportHost", &supportHost},
        {"storageApiKey", &storageApiKey},
    };
    QStringList missing;
    for (const auto& [key, value] : required) {
        // Blanks alone count as missing, in line with root(), which trims the host before using
        // it.
        if (value->trimmed().isEmpty())
            missing.append(QString::fromLatin1(key));
    }
    return missing;
}

// Collects every finding instead of stopping at the first, so an unreadable INI can be followed by
// entries for the keys it would have supplied.
QList<AppConfig::Problem> AppConfig::problems() const
{
    QList<Problem> found;
    if (installationUnreadable)
        found.append(
            {QStringLiteral("Configuration file %1 cannot be read (check its permissions)")
                 .arg(installationFile),
             QStringLiteral("Konfigurationsdatei nicht lesbar: %1").arg(installationFile)});
    // The two-argument arg() fills both places in one pass, so a path that itself contains "%2" is
    // not expanded again.
    for (const QString& key : missingKeys())
        found.append({QStringLiteral("Configuration incomplete: %1 is not set (looked at the "
                                     "build settings and %2)")
                          .arg(key, installationFile),
                      QStringLiteral("Konfiguration unvollständig: %1 fehlt – siehe %2")
                          .arg(key, installationFile)});

    const std::pair<const char*, const QString*> hosts[] = {
        {"backendHost", &backendHost},
        {"storageHost", &storageHost},
        {"uploadHost", &uploadHost},
        {"supportHost", &supportHost},
    };
    for (const auto& [key, value] : hosts) {
        const QString host = value->trimmed();
        // Already reported as a missing key above; a second entry would only repeat it.
        if (host.isEmpty())
            continue;
        // A URL pasted where a host name belongs would become a host named "https".
        static const QRegularExpression notInAHost(QStringLiteral("[/\\\\?#@\\s]"));
        if (host.contains(notInAHost) || !root(QStringLiteral("https"), host, 443).isValid())
            found.append(
                {QStringLiteral("Configuration invalid: %1 \"%2\" is not a host name; write host "
                                "or host:port, without a scheme or path (%3)")
                     .arg(QString::fromLatin1(key), host, installationFile),
                 QStringLiteral("Konfiguration fehlerhaft: %1 „%2“ ist kein Hostname (nur Name "
                                "oder Name:Port) – siehe %3")
                     .arg(QString::fromLatin1(key), host, installationFile)});
    }

    if (!extraCaFile.trimmed().isEmpty()) {
        // The CA file is optional, so this runs only when one is named. It is read here just to
        // test it, and at most one of the two entries is added.
        QFile ca(extraCaFile);
        if (!ca.open(QIODevice::ReadOnly))
            found.append({QStringLiteral("Configuration invalid: extraCaFile %1 cannot be read")
                              .arg(extraCaFile),
                          QStringLiteral("Konfiguration fehlerhaft: CA-Datei %1 nicht gefunden "
                                         "oder nicht lesbar")
                              .arg(extraCaFile)});
        else if (QSslCertificate::fromData(ca.readAll(), QSsl::Pem).isEmpty())
            found.append({QStringLiteral("Configuration invalid: extraCaFile %1 holds no PEM "
                                         "certificate")
                              .arg(extraCaFile),
                          QStringLiteral("Konfiguration fehlerhaft: CA-Datei %1 enthält kein "
                                         "PEM-Zertifikat")
                              .arg(extraCaFile)});
    }
    return found;
}

QUrl AppConfig::root(const QString& scheme, const QString& hostSetting, int defaultPort)
{
    // "host" or "host:port"; parsed as an authority so IPv6 literals in brackets work too.
    QUrl url(scheme + QStringLiteral("://") + hostSetting.trimmed());
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    const int schemeDefault = scheme == QStringLiteral("https") ? 443 : 80;
    // port() is -1 when the setting names none. A default equal to the scheme's own is left out of
    // the URL.
    if (url.port() == -1 && defaultPort != schemeDefault)
        url.setPort(defaultPort);
    url.setPath(QString());
    return url;
}

QUrl AppConfig::backendRoot() const
{
    return root(QStringLiteral("https"), backendHost, 8080);
}

QUrl AppConfig::storageRoot() const
{
    QUrl url = root(QStringLiteral("https"), storageHost, 443);
    // An empty QUrl given the path "/" would become a valid relative URL and hide the unusable
    // host from the caller.
    if (url.isValid())
        url.setPath(QStringLiteral("/"));
    return url;
}

QUrl AppConfig::uploadRoot() const
{
    return root(QStringLiteral("https"), uploadHost, 443);
}

QUrl AppConfig::supportRoot() const
{
    // The scheme's own default is 80 here, so no port is added.
    return root(QStringLiteral("http"), supportHost, 80);
}
