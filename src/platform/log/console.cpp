/*
 * Writes UTF-8 lines to standard output; printLine() then also passes its line to the installed
 * log file.
 */
#include "platform/log/console.h"

#include "platform/log/log_file.h"

#include <cstdio>

void Console::printLine(const QString& line)
{
    printLineNotLogged(line);
    LogFile::appendToInstalled(line);
}

void Console::printLineNotLogged(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
