#pragma once

#include <QString>

// The debug console: standard output, one line per call, flushed at once so lines are not
// lost if the process dies. Present in every build.
class Console {
public:
    static void printLine(const QString& line);
};
