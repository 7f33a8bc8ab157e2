// korvane-bench: the operator's photo path (tap, photo on screen, "Weiter", upload) of the
// application against a reference pipeline, with its own photos and loopback peers.
// See bench_runner.h; `korvane-bench --help` lists the options.
#include "bench_options.h"
#include "bench_runner.h"
#include "bench_worker.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const std::optional<BenchOptions> options = BenchOptions::parse(arguments, &error);
    if (!options) {
        std::fprintf(stderr, "korvane-bench: %s\nTry korvane-bench --help.\n", qPrintable(error));
        return 2;
    }

    if (!options->worker) {
        QCoreApplication application(argc, argv);
        return BenchRunner(*options).run();
    }

    // The application's per-user settings go to a folder of this process's own.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("korvane-photo"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    BenchWorker worker(*options->worker);
    return worker.run();
}
