#pragma once

#include "bench_worker.h"

#include <QString>
#include <QStringList>

#include <optional>

// The command line of korvane-bench. Without --worker it runs the whole benchmark; with it, one
// job in the application's process (started by the benchmark itself).
class BenchOptions {
public:
    bool smoke = false;
    int rounds = 4;
    int photos = 5;
    int warmup = 1;
    int driftPhotos = 100;
    int coldRuns = 5;
    QString photoDirectory;
    QString curl;
    // A fault planted on purpose, to see a check of the benchmark's own catch it; empty: none.
    QString plantFault;
    std::optional<BenchWorker::Settings> worker;

    static std::optional<BenchOptions> parse(const QStringList& arguments, QString* error);
};
