#pragma once

#include "platform/http/http_failure.h"
#include "platform/http/http_request.h"
#include "platform/http/http_response.h"
#include "platform/http/interceptor_handler.h"

// A hook into every request of a client: it may inspect or change the request, the answer or
// the failure, and decide through the handler how the request goes on. Each hook passes on
// by default.
class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;

    virtual void onRequest(HttpRequest& request, InterceptorHandler& handler);
    virtual void onResponse(HttpResponse& response, InterceptorHandler& handler);
    virtual void onError(HttpFailure& failure, InterceptorHandler& handler);
};
