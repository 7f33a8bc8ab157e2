/*
 * Forwards lines to the console only when KORVANE_DEBUG_LOGGING was defined at compile time.
 */
#include "platform/log/debug_print.h"

#include "platform/log/console.h"

bool DebugPrint::enabled()
{
#ifdef KORVANE_DEBUG_LOGGING
    return true;
#else
    return false;
#endif
}

void DebugPrint::printLine(const QString& line)
{
    if (enabled())
        Console::printLine(line);
}
