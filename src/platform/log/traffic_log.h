#pragma once

#include "platform/http/log_interceptor.h"

#include <memory>

// Where an HTTP client's traffic log goes. Debug builds show the chosen items on the console,
// which copies them to the log file. Release builds print no traffic on the console but keep in
// the log file what IT needs to follow a request: its address, method and time-outs, the
// answer's status and every failure; no headers or bodies, which carry personal data.
class TrafficLog {
public:
    // `debugItems`: what a debug build shows. `debugBuild` is the build's own unless a test asks
    // for the other form.
    static std::unique_ptr<LogInterceptor> interceptor(const HttpLogItems& debugItems,
                                                       bool debugBuild);
    static std::unique_ptr<LogInterceptor> interceptor(const HttpLogItems& debugItems);
};
