#include "config/app_config.h"

#include "config/build_config.h"

#include <QSettings>

#include <utility>

namespace {

void overrideFrom(QSettings& settings, const char* key, QString& target)
{
    const QString name = QString::fromLatin1(key);
    if (settings.contains(name))
        target = settings.value(name).toString();
}

} // namespace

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

AppConfig AppConfig::overriddenBy(const AppConfig& base, QSettings& settings)
{
    AppConfig config = base;
    settings.beginGroup(QStringLiteral("services"));
    overrideFrom(settings, "backendHost", config.backendHost);
    overrideFrom(settings, "storageHost", config.storageHost);
    overrideFrom(settings, "uploadHost", config.uploadHost);
    overrideFrom(settings, "supportHost", config.supportHost);
    overrideFrom(settings, "storageApiKey", config.storageApiKey);
    overrideFrom(settings, "extraCaFile", config.extraCaFile);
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
    config.installationFile = installation.fileName();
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
        if (value->trimmed().isEmpty())
            missing.append(QString::fromLatin1(key));
    }
    return missing;
}

QUrl AppConfig::root(const QString& scheme, const QString& hostSetting, int defaultPort)
{
    // "host" or "host:port"; parsed as an authority so IPv6 literals in brackets work too.
    QUrl url(scheme + QStringLiteral("://") + hostSetting.trimmed());
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    const int schemeDefault = scheme == QStringLiteral("https") ? 443 : 80;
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
    return root(QStringLiteral("http"), supportHost, 80);
}
