#include "providers/support_provider.h"

#include "app/setup_dependencies.h"
#include "platform/registry/service_registry.h"
#include "repositories/network_repository.h"

QFuture<SupportResponseWrapper> SupportProvider::supportProvider(const QString& description,
                                                                 const QString& title)
{
    return serviceLocatorInstance().get<NetworkRepository>().sendHelpAndSupportApi(description,
                                                                                   title);
}
