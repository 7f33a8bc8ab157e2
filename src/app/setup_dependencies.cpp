#include "app/setup_dependencies.h"

#include "platform/registry/service_registry.h"
#include "repositories/local_repository.h"
#include "repositories/network_repository.h"
#include "services/networks/dio_api_services.h"
#include "services/networks/dio_client_network.h"
#include "services/networks/dio_storage_box_client_network.h"
#include "services/shared_preference_service.h"

ServiceRegistry& serviceLocatorInstance()
{
    static ServiceRegistry registry;
    return registry;
}

void setupDependencies(const AppConfig& config, HttpTimeouts timeouts)
{
    ServiceRegistry& registry = serviceLocatorInstance();
    registry.registerSingleton(std::make_unique<SharedPreferencesService>());
    registry.registerSingleton(std::make_unique<DioClientNetwork>(config, timeouts));
    registry.registerSingleton(std::make_unique<DioStorageBoxClientNetwork>(config, timeouts));
    registry.registerSingleton(std::make_unique<DioApiServices>());
    registry.registerSingleton(std::make_unique<LocalRepository>());
    registry.registerSingleton(std::make_unique<NetworkRepository>(config));
    // The settings themselves, for the screens that read one (the login's test account).
    registry.registerSingleton(std::make_unique<AppConfig>(config));
}
