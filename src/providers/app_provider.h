#pragma once

#include "platform/state/change_notifier.h"

#include <QFuture>
#include <QString>

#include <optional>

// Builds both HTTP clients, with or without a session token.
class AppProvider : public ChangeNotifier {
    Q_OBJECT

public:
    using ChangeNotifier::ChangeNotifier;

    QFuture<void> initDioClient(const std::optional<QString>& token);
};
