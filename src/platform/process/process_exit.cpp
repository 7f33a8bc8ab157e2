#include "platform/process/process_exit.h"

#include <QtGlobal>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int ProcessExit::finish(int status)
{
#ifdef Q_OS_WIN
    // The C streams are the one thing the unload would still have done for us.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
    return status;
}
