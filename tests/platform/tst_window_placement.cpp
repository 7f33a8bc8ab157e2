/*
 * Checks where a top-level window is put, first as plain rectangle arithmetic on a fixed room,
 * then with real windows that are opened, closed and opened again. One opening passes its place to
 * the next only through QSettings under kKey, which is emptied before each test function. A test
 * can therefore also write a saved geometry itself and see what the next opening makes of it.
 */
#include "platform/widgets/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

namespace {

const QString kKey = QStringLiteral("window/geometry");
const QSize kPreferred(1440, 900);

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Opens a window the way the application does; the caller closes it, which saves its place.
std::unique_ptr<QWidget> openWindow()
{
    auto window = std::make_unique<QWidget>();
    auto* placement = new WindowPlacement(window.get(), kKey, kPreferred, window.get());
    placement->show();
    // QVERIFY cannot be used in a function that returns a value, so a window that never appears is
    // reported as null and the callers verify the pointer.
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

} // namespace

// Where the window opens: within the screen, and where the user left it.
class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fitted_data();
    void fitted();
    void firstOpeningIsMaximisedOnTheScreen();
    void placeAndStateAreRemembered();
    void placeFromALargerMonitorIsPulledOnScreen();
};

void TestWindowPlacement::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // A default-constructed QSettings finds its store through these two names, so they are set
    // before init() first uses one.
    QCoreApplication::setOrganizationName(QStringLiteral("KorvaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("window-placement"));
}

void TestWindowPlacement::init()
{
    // Settings outlive the process: a place left by an earlier run would make the first opening
    // look like a later one.
    QSettings().remove(kKey);
}

void TestWindowPlacement::fitted_data()
{
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("expected");
    // The room: 1280x800 below a 40 px panel.
    QTest::newRow("fits") << QRect(100, 100, 1100, 700) << QRect(100, 100, 1100, 700);
    QTest::newRow("too wide and tall") << QRect(0, 0, 1440, 900) << QRect(0, 40, 1280, 800);
    // Right edge 900 + 800 = 1700 is past 1280, so x becomes 1280 - 800 = 480; bottom 600 + 500 =
    // 1100 is past 840, so y becomes 840 - 500 = 340. The size stays.
    QTest::newRow("off the right and bottom")
        << QRect(900, 600, 800, 500) << QRect(480, 340, 800, 500);
    QTest::newRow("above and left of it") << QRect(-300, -50, 800, 500) << QRect(0, 40, 800, 500);
    QTest::newRow("on a monitor that has gone")
        << QRect(2000, 100, 1920, 1080) << QRect(0, 40, 1280, 800);
}

void TestWindowPlacement::fitted()
{
    QFETCH(QRect, wanted);
    QFETCH(QRect, expected);
    QCOMPARE(WindowPlacement::fitted(wanted, QRect(0, 40, 1280, 800)), expected);
}

void TestWindowPlacement::firstOpeningIsMaximisedOnTheScreen()
{
    const auto window = openWindow();
    QVERIFY(window);
    QVERIFY(window->isMaximized());
    QVERIFY(available().contains(window->frameGeometry()));
    // Out of the maximised state it is as large as the screen allows, up to the preferred size.
    QVERIFY(available().contains(window->normalGeometry()));
    QCOMPARE(window->normalGeometry().size(), kPreferred.boundedTo(available().size()));
}

void TestWindowPlacement::placeAndStateAreRemembered()
{
    auto window = openWindow();
    QVERIFY(window);
    // A first opening is maximised, so the window must leave that state before it can take a place
    // of its own.
    window->showNormal();
    const QRect place(available().topLeft() + QPoint(40, 50), QSize(500, 400));
    window->setGeometry(place);
    QTRY_COMPARE(window->geometry(), place);
    window->close();

    window = openWindow();
    QVERIFY(window);
    QVERIFY(!window->isMaximized());
    QCOMPARE(window->geometry(), place);
    window->showMaximized();
    QTRY_VERIFY(window->isMaximized());
    window->close();

    window = openWindow();
    QVERIFY(window);
    QVERIFY(window->isMaximized());
    // Saving while maximised must not lose the place chosen before it.
    QCOMPARE(window->normalGeometry(), place);
}

void TestWindowPlacement::placeFromALargerMonitorIsPulledOnScreen()
{
    // Saved where this screen ends: larger than it, and reaching past its corner.
    QWidget large;
    // With 1280x800 available at the origin, this is 1680x1100 starting at (639, 399).
    large.setGeometry(QRect(available().center(), available().size() + QSize(400, 300)));
    QSettings().setValue(kKey, large.saveGeometry());

    const auto window = openWindow();
    QVERIFY(window);
    QVERIFY(!window->isMaximized());
    QTRY_VERIFY2(available().contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
}

QTEST_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
