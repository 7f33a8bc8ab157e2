#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcDeveloperLog)

// The developer log: the stream that debugging tools read, kept apart from the console.
// On Windows it goes to the debugger output; elsewhere to the "korvane.developer" category.
class DeveloperLog {
public:
    static void write(const QString& text);
};
