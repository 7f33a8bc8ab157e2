#include "providers/support_provider.h"

#include "platform/log/developer_log.h"
#include "repositories/network_repository.h"

SupportProvider::SupportProvider(NetworkRepository& repository, QObject* parent)
    : ChangeNotifier(parent), m_repository(repository)
{
}

QFuture<SupportResponseWrapper> SupportProvider::supportProvider(const QString& description,
                                                                 const QString& title)
{
    return m_repository.sendHelpAndSupportApi(description, title)
        .then([](const SupportResponseWrapper& answer) {
            // The operator sees nothing of a failed report, so IT finds it in the log file. Only
            // the reason is logged: the report's own text may name people.
            if (!answer.success.value_or(false))
                DeveloperLog::write(QStringLiteral("Support request failed: ") +
                                    answer.message.value_or(QStringLiteral("no reason given")));
            return answer;
        });
}
