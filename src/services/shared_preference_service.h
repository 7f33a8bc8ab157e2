#pragma once

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The only code that touches the per-user preferences store (QSettings, native format:
// the registry on Windows, an INI under the user's config folder elsewhere).
class SharedPreferencesService {
public:
    SharedPreferencesService();
    ~SharedPreferencesService();

    // Visible to later reads at once; the write to disk runs on without being awaited.
    QFuture<void> addStringInPrefs(const QString& value);
    QFuture<std::optional<QString>> getStringFromPrefs();

private:
    QSettings& store();

    std::unique_ptr<QSettings> m_store;
};
