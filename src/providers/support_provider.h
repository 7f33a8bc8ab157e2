/*
 * Declares a notifier that sends a problem report and returns the service's answer as a future.
 */
#pragma once

#include "platform/state/change_notifier.h"
#include "wrapper/support/support_response_wrapper.h"

#include <QFuture>
#include <QString>

class NetworkRepository;

// Sends a problem report to the support service.
class SupportProvider : public ChangeNotifier {
    Q_OBJECT

public:
    explicit SupportProvider(NetworkRepository& repository, QObject* parent = nullptr);

    // The description comes before the title; swapped arguments would still compile.
    QFuture<SupportResponseWrapper> supportProvider(const QString& description,
                                                    const QString& title);

private:
    // Borrowed, so it must outlive this object.
    NetworkRepository& m_repository;
};
