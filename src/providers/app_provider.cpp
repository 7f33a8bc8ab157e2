#include "providers/app_provider.h"

#include "app/setup_dependencies.h"
#include "platform/registry/service_registry.h"
#include "services/networks/dio_client_network.h"
#include "services/networks/dio_storage_box_client_network.h"

QFuture<void> AppProvider::initDioClient(const std::optional<QString>& token)
{
    return serviceLocatorInstance()
        .get<DioClientNetwork>()
        .initializeDioClientNetwork(token)
        .then([] {
            return serviceLocatorInstance()
                .get<DioStorageBoxClientNetwork>()
                .initializeDioStorageBoxClientNetwork();
        })
        .unwrap();
}
