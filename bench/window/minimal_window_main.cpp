// The smallest Qt Widgets program that shows a window with some text: the yardstick for the
// application's time to its first painted window.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Korvane"), &window), 0, Qt::AlignCenter);
    window.resize(1440, 900);
    window.show();
    return QApplication::exec();
}
