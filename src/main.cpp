#include "app/my_app.h"
#include "app/setup_dependencies.h"
#include "platform/log/console.h"
#include "platform/log/parent_console.h"
#include "platform/navigation/quit_at_route.h"
#include "platform/registry/service_registry.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/window_placement.h"

#include <QApplication>
#include <QLocale>
#include <QScopeGuard>

int main(int argc, char* argv[])
{
    ParentConsole::attach(); // Windows: the console lines go to the prompt that started us
    QApplication application(argc, argv);
    // The services, their network managers among them, go before the application object.
    const auto releaseServices = qScopeGuard([] { serviceLocatorInstance().clear(); });
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("korvane-photo"));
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
