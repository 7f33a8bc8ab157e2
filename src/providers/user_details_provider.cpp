/*
 * Hands on the login record stored by the local repository; the result is empty when there is
 * none.
 */
#include "providers/user_details_provider.h"

#include "repositories/local_repository.h"

UserDetailsProvider::UserDetailsProvider(LocalRepository& repository, QObject* parent)
    : ChangeNotifier(parent), m_repository(repository)
{
}

QFuture<std::optional<LoginResponseWrapper>> UserDetailsProvider::getUserLoginInfoProvider()
{
    return m_repository.getUserObj();
}
