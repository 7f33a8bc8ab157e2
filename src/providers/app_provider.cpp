/*
 * Initialises the API client, then the storage client, as one future.
 */
#include "providers/app_provider.h"

#include "services/networks/dio_client_network.h"
#include "services/networks/dio_storage_box_client_network.h"

AppProvider::AppProvider(DioClientNetwork& api, DioStorageBoxClientNetwork& storage,
                         QObject* parent)
    : ChangeNotifier(parent), m_api(api), m_storage(storage)
{
}

QFuture<void> AppProvider::initDioClient(const std::optional<QString>& token)
{
    // A failed first step skips the second; unwrap() flattens the nested future.
    return m_api.initializeDioClientNetwork(token)
        .then([this] { return m_storage.initializeDioStorageBoxClientNetwork(); })
        .unwrap();
}
