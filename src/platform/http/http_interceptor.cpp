/*
 * Default hooks that change nothing and call next(), so a subclass overrides just the stages it
 * needs.
 */
#include "platform/http/http_interceptor.h"

void HttpInterceptor::onRequest(HttpRequest&, InterceptorHandler& handler)
{
    handler.next();
}

void HttpInterceptor::onResponse(HttpResponse&, InterceptorHandler& handler)
{
    handler.next();
}

void HttpInterceptor::onError(HttpFailure&, InterceptorHandler& handler)
{
    handler.next();
}
