#include "app/my_app.h"
#include "app/setup_dependencies.h"
#include "platform/http/tls_trust.h"
#include "platform/log/console.h"
#include "platform/theme/material_theme.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("korvane-photo"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    MaterialTheme::apply(application);

    const AppConfig config = AppConfig::load();
    if (!config.extraCaFile.isEmpty() && !TlsTrust::addExtraCaFile(config.extraCaFile))
        Console::printLine(QStringLiteral("No CA certificate found in ") + config.extraCaFile);
    setupDependencies(config);

    MyApp root;
    root.resize(1440, 900);
    root.show();
    return QApplication::exec();
}
