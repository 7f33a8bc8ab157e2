#pragma once

// How the application's process ends once main() has torn everything down.
class ProcessExit {
public:
    // Call with main()'s status after every object of the application is gone (settings written,
    // log file closed); returns it for main() to return. On Windows it ends the process there
    // and then, without unloading the DLLs: Windows ends the other threads first, and one ended
    // while it held the C++ runtime's thread-key lock leaves that runtime's unload waiting on
    // the lock forever (seen under Wine in one exit of 3 to 9, with nothing of ours left to do).
    static int finish(int status);
};
