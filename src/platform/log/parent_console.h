#pragma once

// Gives a Windows GUI build, which has no console of its own, the console it was started from,
// so the console lines reach the operator's or IT's prompt.
class ParentConsole {
public:
    // Attaches to the parent process's console, if there is one, and points the standard output
    // and error streams that lead nowhere at it; streams redirected to a file or pipe stay as
    // they are. Call it first in main(), before anything writes. Returns whether it attached:
    // always false outside Windows, where the streams are the terminal's already.
    static bool attach();
};
