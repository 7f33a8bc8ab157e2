#pragma once

#include <QtGlobal>

// This process's resident memory as the kernel counts it (/proc/self/status), in KiB.
class ProcessMemory {
public:
    static qint64 residentKiB();     // VmRSS: now
    static qint64 peakResidentKiB(); // VmHWM: the highest so far
};
