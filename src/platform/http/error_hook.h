#pragma once

#include "platform/http/http_interceptor.h"

#include <functional>

// An interceptor made of a single failure hook, for clients whose error handling is a
// plain function.
class ErrorHook : public HttpInterceptor {
public:
    using Function = std::function<void(HttpFailure& failure, InterceptorHandler& handler)>;

    explicit ErrorHook(Function hook) : m_hook(std::move(hook)) {}

    void onError(HttpFailure& failure, InterceptorHandler& handler) override
    {
        m_hook(failure, handler);
    }

private:
    Function m_hook;
};
