#include "providers/support_provider.h"

#include "repositories/network_repository.h"

SupportProvider::SupportProvider(NetworkRepository& repository, QObject* parent)
    : ChangeNotifier(parent), m_repository(repository)
{
}

QFuture<SupportResponseWrapper> SupportProvider::supportProvider(const QString& description,
                                                                 const QString& title)
{
    return m_repository.sendHelpAndSupportApi(description, title);
}
