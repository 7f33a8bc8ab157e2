#pragma once

#include "platform/state/change_notifier.h"
#include "wrapper/auth/login_response_wrapper.h"

#include <QFuture>

#include <optional>

// Reads the stored login record for the product details screen.
class UserDetailsProvider : public ChangeNotifier {
    Q_OBJECT

public:
    using ChangeNotifier::ChangeNotifier;

    QFuture<std::optional<LoginResponseWrapper>> getUserLoginInfoProvider();
};
