/*
 * Turns the command line into a BenchOptions value, or into no value and an error text. Values are
 * layered: the defaults in the class come first, --smoke lowers some of them, and counts given
 * explicitly replace either. The same parser serves the benchmark and its child processes; when
 * --worker is present, the settings already read are copied into a worker record together with the
 * internal options.
 */
#include "bench_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

namespace {

// An option that is absent leaves target as it was, which is what keeps a default or smoke value
// in force. Text that is no integer, or one too large for int, fails like a value below the
// minimum: "--rounds 0" gives "--rounds needs a number of at least 1". Neither failure changes
// target.
bool readCount(const QCommandLineParser& parser, const QString& name, int minimum, int& target,
               QString* error)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < minimum) {
        *error = QStringLiteral("--%1 needs a number of at least %2").arg(name).arg(minimum);
        return false;
    }
    target = value;
    return true;
}

} // namespace

// Stops at the first problem, so *error holds one message; error must not be null. Asking for help
// does not return at all but ends the process with status 0.
std::optional<BenchOptions> BenchOptions::parse(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measures the operator's photo path (capture, review, upload) of the "
                       "application against a reference pipeline, with its own test photos and "
                       "loopback peers."));
    parser.addHelpOption();
    // Naming a value makes the option require an argument; "smoke" is built directly because it is
    // a plain switch.
    const auto value = [](const char* name, const char* description) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description),
                                  QStringLiteral("value"));
    };
    parser.addOptions({
        QCommandLineOption(QStringLiteral("smoke"),
                           QStringLiteral("Small photos, one short round: checks that everything "
                                          "works, measures nothing worth reading.")),
        value("rounds", "Fresh processes per photo size (default 4)."),
        value("photos", "Measured photos per round after the warm-up (default 5)."),
        value("warmup", "Warm-up photos per round (default 1)."),
        value("drift-photos", "Photos of the memory drift run (default 100)."),
        value("cold-runs", "Cold starts of each program (default 5)."),
        value("photo-dir",
              "Where the test photos are kept (default: <temp>/korvane-bench-photos)."),
        value("curl", "The curl program (default: curl on the PATH)."),
        value("plant-fault",
              "Checks a check of the benchmark's own, which must then fail the run: "
              "\"reference-picture\" hands the reference's photo to the comparison with the "
              "application's with its red and blue swapped."),
        // The worker's options, set by the benchmark for its own child processes.
        value("worker", "Internal: run one job (rounds, series, drift) in this process."),
        value("photo", "Internal: the photo's name."),
        value("photo-file", "Internal: the photo's JPEG file."),
        value("capture-port", "Internal: the capture peer's port."),
        value("storage-port", "Internal: the storage peer's port."),
        value("ca", "Internal: the storage peer's CA certificate."),
        value("review-ms", "Internal: how long each photo is looked at."),
        value("out", "Internal: the worker's result file."),
    });
    // parse() reports a bad command line to the caller, where process() would end the program
    // itself. It also leaves --help to be handled by hand below.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::exit(0);
    }

    BenchOptions options;
    options.smoke = parser.isSet(QStringLiteral("smoke"));
    // Has to come before the counts are read, so that explicit ones win: "--smoke --photos 3"
    // gives one round of 3 photos, not 2. The warm-up count is not lowered and stays at 1 unless
    // set.
    if (options.smoke) {
        options.rounds = 1;
        options.photos = 2;
        options.driftPhotos = 8;
        options.coldRuns = 1;
    }
    // The || chain stops at the first bad count, so its message is not overwritten by a later one.
    // A warm-up of 0 is allowed, while the drift run needs 2 photos because the report compares an
    // early reading with the last.
    if (!readCount(parser, QStringLiteral("rounds"), 1, options.rounds, error) ||
        !readCount(parser, QStringLiteral("photos"), 1, options.photos, error) ||
        !readCount(parser, QStringLiteral("warmup"), 0, options.warmup, error) ||
        !readCount(parser, QStringLiteral("drift-photos"), 2, options.driftPhotos, error) ||
        !readCount(parser, QStringLiteral("cold-runs"), 1, options.coldRuns, error))
        return std::nullopt;
    options.photoDirectory = parser.isSet(QStringLiteral("photo-dir"))
                                 ? parser.value(QStringLiteral("photo-dir"))
                                 : QDir::temp().filePath(QStringLiteral("korvane-bench-photos"));
    // findExecutable() returns an empty string when nothing is found, which the check below turns
    // into an error. A program named with --curl is taken as given.
    options.curl = parser.isSet(QStringLiteral("curl"))
                       ? parser.value(QStringLiteral("curl"))
                       : QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (options.curl.isEmpty()) {
        *error = QStringLiteral("curl not found (install it, or name it with --curl)");
        return std::nullopt;
    }
    // An option that is not set yields an empty string, which here means no fault is planted.
    options.plantFault = parser.value(QStringLiteral("plant-fault"));
    if (!options.plantFault.isEmpty() && options.plantFault != QLatin1String("reference-picture")) {
        *error = QStringLiteral("--plant-fault: only \"reference-picture\" is known");
        return std::nullopt;
    }

    if (parser.isSet(QStringLiteral("worker"))) {
        BenchWorker::Settings worker;
        worker.mode = parser.value(QStringLiteral("worker"));
        worker.photoName = parser.value(QStringLiteral("photo"));
        worker.photoFile = parser.value(QStringLiteral("photo-file"));
        // Missing or non-numeric text converts to 0, which the check below treats as a port not
        // given.
        worker.peers.capturePort = quint16(parser.value(QStringLiteral("capture-port")).toUInt());
        worker.peers.storagePort = quint16(parser.value(QStringLiteral("storage-port")).toUInt());
        worker.peers.caFile = parser.value(QStringLiteral("ca"));
        worker.curl = options.curl;
        // The counts and the curl path are the general options read above, so a worker accepts
        // --photos, --warmup and --curl just as the main run does.
        worker.photos = options.photos;
        worker.warmup = options.warmup;
        // Not among the required options: left out, it converts to 0 and the photo is not looked
        // at for any set time.
        worker.review =
            std::chrono::milliseconds(parser.value(QStringLiteral("review-ms")).toInt());
        worker.outputFile = parser.value(QStringLiteral("out"));
        worker.plantFault = options.plantFault;
        if (worker.photoName.isEmpty() || worker.photoFile.isEmpty() || !worker.peers.capturePort ||
            !worker.peers.storagePort || worker.peers.caFile.isEmpty() ||
            worker.outputFile.isEmpty()) {
            *error = QStringLiteral("--worker needs --photo, --photo-file, --capture-port, "
                                    "--storage-port, --ca and --out");
            return std::nullopt;
        }
        options.worker = worker;
    }
    return options;
}
