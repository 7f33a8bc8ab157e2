#pragma once

#include <exception>

// The console lines the application writes itself, in every build.
class LoggerUtil {
public:
    // "Connection Timeout"
    static void logs();
    // "Exception caught: " followed by the error's text.
    static void printException(const std::exception_ptr& error);
};
