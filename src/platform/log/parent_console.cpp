#include "platform/log/parent_console.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <cstdio>
#include <io.h>
#include <windows.h>

namespace {

// A GUI program's standard stream has no descriptor (-2) or no handle unless the caller
// redirected it. fd is checked first: _get_osfhandle on a bad descriptor ends the process.
bool leadsNowhere(FILE* stream)
{
    const int fd = _fileno(stream);
    return fd < 0 || _get_osfhandle(fd) < 0;
}

void pointAtConsole(FILE* stream, DWORD standardHandle)
{
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        return;
    // For code that writes to the Win32 handle rather than the C stream.
    SetStdHandle(standardHandle, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

} // namespace

bool ParentConsole::attach()
{
    const bool outNowhere = leadsNowhere(stdout);
    const bool errNowhere = leadsNowhere(stderr);
    if (!outNowhere && !errNowhere)
        return false;
    // Fails when started from Explorer or a shortcut: there is no console to write to then.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    if (outNowhere)
        pointAtConsole(stdout, STD_OUTPUT_HANDLE);
    if (errNowhere)
        pointAtConsole(stderr, STD_ERROR_HANDLE);
    return true;
}

#else

bool ParentConsole::attach()
{
    return false;
}

#endif
