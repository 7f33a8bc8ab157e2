/*
 * Declares a notifier that starts two borrowed clients through one call.
 */
#pragma once

#include "platform/state/change_notifier.h"

#include <QFuture>
#include <QString>

#include <optional>

class DioClientNetwork;
class DioStorageBoxClientNetwork;

// Builds both HTTP clients, with or without a session token.
class AppProvider : public ChangeNotifier {
    Q_OBJECT

public:
    AppProvider(DioClientNetwork& api, DioStorageBoxClientNetwork& storage,
                QObject* parent = nullptr);

    // The token goes to the API client only.
    QFuture<void> initDioClient(const std::optional<QString>& token);

private:
    // Kept by reference, so both must outlive this object.
    DioClientNetwork& m_api;
    DioStorageBoxClientNetwork& m_storage;
};
