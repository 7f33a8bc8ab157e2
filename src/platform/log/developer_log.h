#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcDeveloperLog)

// The developer log: the stream that debugging tools read, kept apart from the console.
// It goes to the "korvane.developer" category, off unless a logging rule switches it on; on
// Windows, while the category is off, to the debugger output (OutputDebugString). Every line is
// also copied to the log file.
class DeveloperLog {
public:
    static void write(const QString& text);
};
