#include "platform/log/developer_log.h"

#include "platform/log/log_file.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Off unless switched on (QT_LOGGING_RULES="korvane.developer=true"): it traces every request.
Q_LOGGING_CATEGORY(lcDeveloperLog, "korvane.developer", QtInfoMsg)

void DeveloperLog::write(const QString& text)
{
    // The log file keeps the lines in every build, switched on or not: a station started from
    // the menu has no debugger attached.
    LogFile::appendToInstalled(text);
    // Switched on, the category carries the line on every platform, to whatever message handler
    // is installed (Qt's own passes it to the debugger output on Windows when there is no
    // console).
    if (lcDeveloperLog().isDebugEnabled()) {
        qCDebug(lcDeveloperLog).noquote() << text;
        return;
    }
#ifdef Q_OS_WIN
    OutputDebugStringW(reinterpret_cast<const wchar_t*>((text + QLatin1Char('\n')).utf16()));
#endif
}
