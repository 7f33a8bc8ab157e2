#include "app/setup_dependencies.h"

#include "app/navigation_service.h"
#include "component/toast_component.h"
#include "platform/http/tls_trust.h"
#include "platform/registry/service_registry.h"
#include "repositories/local_repository.h"
#include "repositories/network_repository.h"
#include "services/networks/dio_api_services.h"
#include "services/networks/dio_client_network.h"
#include "services/networks/dio_storage_box_client_network.h"
#include "services/shared_preference_service.h"
#include "utils/navigation_util.h"

ServiceRegistry& serviceLocatorInstance()
{
    static ServiceRegistry registry;
    return registry;
}

namespace {

// A 403 answer from the backend: the session is over. Tell the user and go back to the login.
void redirectToLogin()
{
    NavigationUtil& navigation = navigationService();
    if (QWidget* context = navigation.navigationKey.currentContext())
        ToastComponent::showSnackBar(context);
    navigation.pushNamedAndRemoveUntil();
}

} // namespace

void setupDependencies(const AppConfig& config, HttpTimeouts timeouts)
{
    setupDependencies(serviceLocatorInstance(), config, timeouts);
}

void setupDependencies(ServiceRegistry& registry, const AppConfig& config, HttpTimeouts timeouts)
{
    auto& preferences = registry.registerSingleton(std::make_unique<SharedPreferencesService>());
    // One trust for both clients, so the extra CA file is read once, at the first HTTPS request.
    auto trust = std::make_shared<TlsTrust>(config.extraCaFile);
    auto& api = registry.registerSingleton(
        std::make_unique<DioClientNetwork>(config, timeouts, &redirectToLogin, trust));
    auto& storage = registry.registerSingleton(
        std::make_unique<DioStorageBoxClientNetwork>(config, timeouts, trust));
    auto& apiServices = registry.registerSingleton(std::make_unique<DioApiServices>(api));
    registry.registerSingleton(std::make_unique<LocalRepository>(preferences));
    registry.registerSingleton(std::make_unique<NetworkRepository>(config, apiServices, storage));
    // The settings themselves, for the screens that read one (the login's test account).
    registry.registerSingleton(std::make_unique<AppConfig>(config));
}
