/*
 * Writes a fixed timeout line or an exception's text to the console; an exception without text is
 * reported as "unknown error".
 */
#include "utils/logger_util.h"

#include "platform/http/http_failure.h"
#include "platform/log/console.h"

void LoggerUtil::logs()
{
    Console::printLine(QStringLiteral("Connection Timeout"));
}

void LoggerUtil::printException(const std::exception_ptr& error)
{
    const QString text = exceptionText(error);
    Console::printLine(QStringLiteral("Exception caught: ") +
                       (text.isEmpty() ? QStringLiteral("unknown error") : text));
}
