#include "platform/log/developer_log.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Off unless switched on (QT_LOGGING_RULES="korvane.developer=true"): it traces every request.
Q_LOGGING_CATEGORY(lcDeveloperLog, "korvane.developer", QtInfoMsg)

void DeveloperLog::write(const QString& text)
{
#ifdef Q_OS_WIN
    OutputDebugStringW(reinterpret_cast<const wchar_t*>((text + QLatin1Char('\n')).utf16()));
#else
    qCDebug(lcDeveloperLog).noquote() << text;
#endif
}
