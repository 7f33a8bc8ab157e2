#include "providers/home_provider.h"

#include "app/setup_dependencies.h"
#include "platform/async/future_recovery.h"
#include "platform/registry/service_registry.h"
#include "repositories/network_repository.h"
#include "services/networks/answer_body.h"
#include "utils/logger_util.h"

QFuture<HomeProvider::CheckResult> HomeProvider::getImgCheckResponse(const QString& userId)
{
    try {
        return FutureRecovery::recover(
            serviceLocatorInstance().get<NetworkRepository>().imgCheckStatus(userId).then(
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
