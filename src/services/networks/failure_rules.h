#pragma once

class HttpFailure;
class InterceptorHandler;

// The failure handling both clients share.
class FailureRules {
public:
    // A connection time-out (printed as such) or a failure without an answer ends the
    // request as a failure of kind "other". Returns whether it did.
    static bool rejectAnswerless(HttpFailure& failure, InterceptorHandler& handler);
};
