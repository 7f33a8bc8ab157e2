#pragma once

#include <QtGlobal>

#include <chrono>

#ifdef Q_OS_UNIX
#include <time.h>
#endif

// The monotonic clock all processes of the benchmark share (CLOCK_MONOTONIC on Linux), so
// moments taken by the peers and by the application's process can be compared.
class BenchClock {
public:
    static qint64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static double toMs(qint64 ns) { return double(ns) / 1e6; }
    // CPU time the calling thread has used so far; zero where the system does not tell.
    static qint64 threadCpuNs()
    {
#ifdef Q_OS_UNIX
        timespec now{};
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0)
            return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
#endif
        return 0;
    }
};
