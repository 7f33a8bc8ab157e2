#pragma once

#include <QString>

// Console lines that only debug builds print, such as the HTTP traffic log; release builds
// drop them so no request detail reaches an operator's console.
class DebugPrint {
public:
    static bool enabled();
    static void printLine(const QString& line);
};
