#pragma once

#include <QtGlobal>

#include <chrono>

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
};
