#include "app/my_app.h"
#include "app/setup_dependencies.h"
#include "platform/log/console.h"
#include "platform/log/log_file.h"
#include "platform/log/parent_console.h"
#include "platform/navigation/quit_at_route.h"
#include "platform/process/process_exit.h"
#include "platform/registry/service_registry.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/window_placement.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLocale>
#include <QScopeGuard>

namespace {

int run(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("korvane-photo"));

    const QString logFolder = LogFile::defaultFolder();
    QCommandLineParser commandLine;
    commandLine.setApplicationDescription(
        QStringLiteral(
            "Korvane Photo Station: takes product photos and uploads them.\n\n"
            "Log file: %1\n(rotated at %2 MiB; the %3 files before it are kept beside it "
            "as .1, .2, ..., newest first)")
            .arg(QDir::toNativeSeparators(QDir(logFolder).filePath(LogFile::kFileName.toString())))
            .arg(LogFile::kMaxBytes / (1024 * 1024))
            .arg(LogFile::kKeptFiles - 1));
    const QCommandLineOption help = commandLine.addHelpOption();
    // Only a request for help is acted on (process() prints it and exits); other arguments are
    // left alone, as before there was a --help.
    commandLine.parse(QApplication::arguments());
    if (commandLine.isSet(help) || commandLine.isSet(QStringLiteral("help-all")))
        commandLine.process(application);

    // Lives longer than the services, so their last lines still reach it.
    LogFile logFile(logFolder);
    LogFile::install(&logFile);
    LogFile::appendToInstalled(
        QStringLiteral("korvane-photo started, process %1").arg(QApplication::applicationPid()));
    // The services, their network managers among them, go before the application object.
    const auto releaseServices = qScopeGuard([] { serviceLocatorInstance().clear(); });
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    MaterialTheme::apply(application);

    const AppConfig config = AppConfig::load();
    for (const AppConfig::Problem& problem : config.problems())
        Console::printLine(problem.console);
    setupDependencies(config);

    MyApp root;
    // Out of the maximised state the window is 1440x900 where the screen has room for it.
    WindowPlacement placement(&root, QStringLiteral("window/geometry"), QSize(1440, 900));
    placement.show();
    QuitAtRoute::installFromEnvironment(root.navigator());
    return QApplication::exec();
}

} // namespace

int main(int argc, char* argv[])
{
    ParentConsole::attach(); // Windows: the console lines go to the prompt that started us
    return ProcessExit::finish(run(argc, argv));
}
