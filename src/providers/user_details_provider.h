#pragma once

#include "platform/state/change_notifier.h"
#include "wrapper/auth/login_response_wrapper.h"

#include <QFuture>

#include <optional>

class LocalRepository;

// Reads the stored login record for the product details screen.
class UserDetailsProvider : public ChangeNotifier {
    Q_OBJECT

public:
    explicit UserDetailsProvider(LocalRepository& repository, QObject* parent = nullptr);

    QFuture<std::optional<LoginResponseWrapper>> getUserLoginInfoProvider();

private:
    LocalRepository& m_repository;
};
