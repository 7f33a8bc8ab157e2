/*
 * Builds an HTTP client's log interceptor, choosing sink and items together by the kind of build:
 * DebugPrint with the items as given, or the installed log file with headers and bodies switched
 * off.
 */
#include "platform/log/traffic_log.h"

#include "platform/log/debug_print.h"
#include "platform/log/log_file.h"

namespace {

HttpLogItems trafficReleaseItems(const HttpLogItems& debugItems)
{
    // Starts from a copy, so items other than these four keep the caller's choice.
    HttpLogItems items = debugItems;
    items.requestHeaders = false;
    items.requestBody = false;
    items.responseHeaders = false;
    items.responseBody = false;
    return items;
}

} // namespace

std::unique_ptr<LogInterceptor> TrafficLog::interceptor(const HttpLogItems& debugItems,
                                                        bool debugBuild)
{
    if (debugBuild)
        return std::make_unique<LogInterceptor>(&DebugPrint::printLine, debugItems);
    return std::make_unique<LogInterceptor>(
        [](const QString& line) { LogFile::appendToInstalled(line); },
        trafficReleaseItems(debugItems));
}

std::unique_ptr<LogInterceptor> TrafficLog::interceptor(const HttpLogItems& debugItems)
{
    return interceptor(debugItems, DebugPrint::enabled());
}
