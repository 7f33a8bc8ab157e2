#include "services/shared_preference_service.h"

#include <QSettings>

namespace {
const QString userKey = QStringLiteral("user");
}

SharedPreferencesService::SharedPreferencesService() = default;
SharedPreferencesService::~SharedPreferencesService() = default;

QSettings& SharedPreferencesService::store()
{
    // Opened at the first operation, then reused: QSettings serves later reads from memory
    // and writes back to disk from the event loop.
    if (!m_store)
        m_store =
            std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                        QStringLiteral("Korvane"), QStringLiteral("korvane-photo"));
    return *m_store;
}

QFuture<void> SharedPreferencesService::addStringInPrefs(const QString& value)
{
    store().setValue(userKey, value);
    return QtFuture::makeReadyFuture();
}

QFuture<std::optional<QString>> SharedPreferencesService::getStringFromPrefs()
{
    QSettings& settings = store();
    std::optional<QString> value;
    if (settings.contains(userKey))
        value = settings.value(userKey).toString();
    return QtFuture::makeReadyFuture(value);
}
