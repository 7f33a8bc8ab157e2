#pragma once

#include "platform/http/http_failure.h"
#include "platform/http/http_response.h"

#include <optional>

// What an interceptor hook decided about the request it was shown. The decision is read when
// the hook returns; a hook that decides nothing passes the request on.
class InterceptorHandler {
public:
    enum class Decision { Next, Resolve, Reject, Abandon };

    // Pass on to the next stage, with whatever the hook changed in place.
    void next();
    // End the request now with this answer; later hooks are skipped.
    void resolve(HttpResponse response);
    // End the request now with this failure; later hooks are skipped.
    void reject(HttpFailure failure);
    // End the request without resuming its caller: the caller's future is cancelled, so its
    // continuations never run.
    void abandon();

    Decision decision() const { return m_decision; }
    HttpResponse takeResponse();
    HttpFailure takeFailure();

private:
    bool decide(Decision decision);

    Decision m_decision = Decision::Next;
    bool m_decided = false;
    std::optional<HttpResponse> m_response;
    std::optional<HttpFailure> m_failure;
};
