/*
 * Decides whether a failure came without a usable answer and, if so, rejects it under one common
 * kind with the cause attached.
 */
#include "services/networks/failure_rules.h"

#include "platform/errors/plain_exception.h"
#include "platform/http/http_failure.h"
#include "platform/http/interceptor_handler.h"
#include "utils/logger_util.h"

bool FailureRules::rejectAnswerless(HttpFailure& failure, InterceptorHandler& handler)
{
    // Tested before the missing status, so a connection time-out gets its own cause text and log
    // call.
    if (failure.kind() == HttpFailureKind::ConnectionTimeout) {
        LoggerUtil::logs();
        handler.reject(HttpFailure(HttpFailureKind::Other, failure.request(), failure.message(),
                                   std::nullopt,
                                   std::make_exception_ptr(PlainException("connection timeout"))));
        return true;
    }
    if (!failure.statusCode()) {
        // The original failure becomes the cause, so its first kind is not lost when the new kind
        // is Other.
        handler.reject(HttpFailure(HttpFailureKind::Other, failure.request(), failure.message(),
                                   std::nullopt, std::make_exception_ptr(failure)));
        return true;
    }
    return false;
}
