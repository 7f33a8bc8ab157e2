#include "platform/log/developer_log.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

Q_LOGGING_CATEGORY(lcDeveloperLog, "korvane.developer")

void DeveloperLog::write(const QString& text)
{
#ifdef Q_OS_WIN
    OutputDebugStringW(reinterpret_cast<const wchar_t*>((text + QLatin1Char('\n')).utf16()));
#else
    qCDebug(lcDeveloperLog).noquote() << text;
#endif
}
