#include "support/ui_test_root.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

class TestMessengerHost : public QObject {
    Q_OBJECT

private slots:
    void barsQueueAndEachGetsItsFullTime();
    void floatingAndFixedPlacement_data();
    void floatingAndFixedPlacement();
    void barStaysWhileTheRouteChanges();
    void hostLetsClicksThroughToThePage();
};

void TestMessengerHost::barsQueueAndEachGetsItsFullTime()
{
    UiTestRoot root;
    root.show();
    QSignalSpy shown(root.host, &MessengerHost::barShown);
    QElapsedTimer clock;
    std::vector<qint64> shownAt;
    connect(root.host, &MessengerHost::barShown, this,
            [&](const QString&) { shownAt.push_back(clock.elapsed()); });

    clock.start();
    root.host->showMessageBar(
        {.text = QStringLiteral("first"), .floating = true, .duration = 300ms});
    root.host->showMessageBar(
        {.text = QStringLiteral("second"), .floating = true, .duration = 200ms});
    QCOMPARE(root.host->currentBar()->text, QStringLiteral("first"));
    QCOMPARE(root.host->queuedCount(), 1);
    QCOMPARE(root.host->findChild<QLabel*>(QStringLiteral("messageBarText"))->text(),
             QStringLiteral("first"));

    QVERIFY(shown.wait(2000));
    QCOMPARE(root.host->currentBar()->text, QStringLiteral("second"));
    QCOMPARE(root.host->queuedCount(), 0);
    // 1 ms of slack for the millisecond truncation of the two readings.
    QVERIFY2(shownAt.at(1) - shownAt.at(0) >= 299, "second bar came before the first's time");

    QTRY_VERIFY(!root.host->currentBar());
    QVERIFY(!root.host->barWidget()->isVisible());
    QVERIFY(clock.elapsed() >= 500);
}

void TestMessengerHost::floatingAndFixedPlacement_data()
{
    QTest::addColumn<bool>("floating");
    QTest::newRow("floating") << true;
    QTest::newRow("fixed to the bottom edge") << false;
}

void TestMessengerHost::floatingAndFixedPlacement()
{
    QFETCH(bool, floating);
    UiTestRoot root;
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // A fixed bar after a floating one: the floating one's shadow must go with it.
    if (!floating)
        root.host->showMessageBar(
            {.text = QStringLiteral("vorher"), .floating = true, .duration = 50ms});
    root.host->showMessageBar(
        {.text = QStringLiteral("Hallo"), .floating = floating, .duration = 10s});
    QTRY_COMPARE(root.host->currentBar()->text, QStringLiteral("Hallo"));
    const QRect bar = root.host->barWidget()->geometry();
    QCOMPARE(root.host->geometry(), root.rect());
    QVERIFY(root.host->barWidget()->isVisible());
    // What the window shows as last flushed: a shadow left behind shows here.
    const auto grayAt = [&root](QPoint point) {
        return qGray(root.screen()->grabWindow(root.winId()).toImage().pixel(point));
    };
    const QPoint farFromTheBar(root.width() / 2, 5);
    if (floating) {
        QVERIFY(bar.left() > 0);
        QVERIFY(bar.right() < root.width() - 1);
        QVERIFY(bar.bottom() < root.height() - 1);
        // The dark card, sampled inside its rounded corner radius from the middle.
        const QImage image = root.grab().toImage();
        const QColor centre = image.pixelColor(bar.left() + 3, bar.center().y());
        QVERIFY2(centre.lightness() < 80, qPrintable(centre.name()));
        // Lifted off the page: its shadow lies just below it.
        QTRY_VERIFY(grayAt(QPoint(bar.center().x(), bar.bottom() + 4)) < grayAt(farFromTheBar));
    } else {
        QCOMPARE(bar.left(), 0);
        QCOMPARE(bar.width(), root.width());
        QCOMPARE(bar.bottom(), root.height() - 1);
        // Once the bar itself shows, nothing of the floating one's shadow may be left above it.
        QTRY_VERIFY(grayAt(bar.center()) < 80);
        QCOMPARE(grayAt(QPoint(bar.center().x(), bar.top() - 4)), grayAt(farFromTheBar));
        QCOMPARE(grayAt(QPoint(10, bar.top() - 2)), grayAt(farFromTheBar));
    }
    QVERIFY(bar.height() >= 48);
}

void TestMessengerHost::barStaysWhileTheRouteChanges()
{
    UiTestRoot root;
    root.show();
    root.stack->pushNamed(QStringLiteral("a"));
    root.host->showMessageBar({.text = QStringLiteral("kept"), .floating = true, .duration = 5s});
    root.stack->pushNamedAndRemoveUntil(QStringLiteral("login"), {}, NavigationStack::removeAll());
    QTest::qWait(0);
    QCOMPARE(root.host->currentBar()->text, QStringLiteral("kept"));
    QVERIFY(root.host->barWidget()->isVisible());
    // Still drawn on top of the new page.
    const QImage image = root.grab().toImage();
    const QRect bar = root.host->barWidget()->geometry();
    QVERIFY(image.pixelColor(bar.left() + 3, bar.center().y()).lightness() < 80);
}

void TestMessengerHost::hostLetsClicksThroughToThePage()
{
    UiTestRoot root;
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto* page = root.stack->pushNamed(QStringLiteral("a"));
    auto* button = new QPushButton(QStringLiteral("under"), page);
    button->setGeometry(0, root.height() - 40, root.width(), 40);
    button->show();
    root.host->showMessageBar({.text = QStringLiteral("over the button"), .duration = 5s});
    QSignalSpy clicked(button, &QPushButton::clicked);
    const QPoint point(root.width() / 2, root.height() - 20);
    QCOMPARE(root.childAt(point), button);
    // Through the window, as a real click comes: the bar's host must let it pass.
    QTest::mouseClick(root.windowHandle(), Qt::LeftButton, {}, point);
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(TestMessengerHost)
#include "tst_messenger_host.moc"
