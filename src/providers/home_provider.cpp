/*
 * Asks the repository for a user's image check and parses the body into a typed answer. An
 * unreadable answer and a failed request both end as an empty result after logging, so callers
 * test for absence instead of handling an exception.
 */
#include "providers/home_provider.h"

#include "platform/async/future_recovery.h"
#include "repositories/network_repository.h"
#include "services/networks/answer_body.h"
#include "utils/logger_util.h"

HomeProvider::HomeProvider(NetworkRepository& repository, QObject* parent)
    : ChangeNotifier(parent), m_repository(repository)
{
}

QFuture<HomeProvider::CheckResult> HomeProvider::getImgCheckResponse(const QString& userId)
{
    // The catch covers errors thrown before a future exists; recover() handles those inside it.
    try {
        return FutureRecovery::recover(
            m_repository.imgCheckStatus(userId).then(
                [](const NetworkRepository::Body& body) -> CheckResult {
                    return ApiObjResponse<ImgCheckResponseWrapper>::fromJson(
                        AnswerBody::asObject(body, "image check answer"),
                        &ImgCheckResponseWrapper::fromJson);
                }),
            [](const std::exception_ptr& error) -> CheckResult {
                LoggerUtil::printException(error);
                return std::nullopt;
            });
    } catch (...) {
        LoggerUtil::printException(std::current_exception());
        return QtFuture::makeReadyFuture(CheckResult());
    }
}
