#pragma once

#include <QString>

// The debug console: standard output, one line per call, flushed at once so lines are not
// lost if the process dies. Present in every build; its lines are copied to the log file.
class Console {
public:
    static void printLine(const QString& line);
    // For the log file's own problems: on the console only.
    static void printLineNotLogged(const QString& line);
};
