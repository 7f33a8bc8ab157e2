#include "providers/user_details_provider.h"

#include "app/setup_dependencies.h"
#include "platform/registry/service_registry.h"
#include "repositories/local_repository.h"

QFuture<std::optional<LoginResponseWrapper>> UserDetailsProvider::getUserLoginInfoProvider()
{
    return serviceLocatorInstance().get<LocalRepository>().getUserObj();
}
