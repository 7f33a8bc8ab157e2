#include "app/my_app.h"
#include "app/setup_dependencies.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("korvane-photo"));
    setupDependencies();
    MyApp root;
    root.show();
    return QApplication::exec();
}
