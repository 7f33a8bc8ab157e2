// korvane-sim: the four services of the photo workflow on 127.0.0.1, for development and tests.
#include "scan_command.h"
#include "sim_log.h"
#include "sim_options.h"
#include "simulator.h"
#include "unix_signal_watcher.h"

#include <QGuiApplication>

#include <cstdio>

// Exits with 2 for bad options and with 1 when the simulator cannot start. The scan command
// returns its own status and never starts a simulator.
int main(int argc, char* argv[])
{
    // Photos are drawn with fonts, which needs a GUI application, but never a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qSetMessagePattern(QStringLiteral("korvane-sim: %{message}"));
    // The platform plugin is chosen in this constructor, so the environment variable has to be set
    // before it.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("korvane-sim"));
    QGuiApplication::setApplicationVersion(QStringLiteral("2.0.0"));

    QString error;
    const auto options = SimOptions::parse(QGuiApplication::arguments(), &error);
    if (!options) {
        std::fprintf(stderr, "korvane-sim: %s\nTry korvane-sim --help.\n", qPrintable(error));
        return 2;
    }
    if (options->command == SimOptions::Command::Scan)
        return ScanCommand::run(*options);

    Simulator simulator(*options);
    if (const auto startError = simulator.start()) {
        qCCritical(lcSim).noquote() << *startError;
        return 1;
    }
    UnixSignalWatcher signalWatcher;
    // Connected before the ready line goes out, so a script may send its stop signal as soon as it
    // has read that line.
    QObject::connect(&signalWatcher, &UnixSignalWatcher::stopRequested, &app, [](int signalNumber) {
        qCInfo(lcSim) << "stopping on signal" << signalNumber;
        QCoreApplication::quit();
    });
    std::fprintf(stdout, "%s\n", simulator.readyLine().constData());
    // Output to a pipe is buffered in blocks, so without the flush a waiting script would not see
    // the line while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
