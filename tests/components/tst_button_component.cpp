/*
 * Drives a ButtonComponent with simulated clicks and keys and reads its state back from painted
 * pixels, focus policy and size. The action decides everything: with one set the button is
 * coloured, focusable and runs it on each tap; without one it is grey and inert. The other tests
 * cover the width, which is either given or taken from the surrounding layout, and an action that
 * replaces itself during its own call.
 */
#include "platform/theme/material_theme.h"
#include "shared/component/button_component.h"

#include <QHBoxLayout>
#include <QTest>

namespace {

// Renders the button off screen, so it need not be shown. The button must be wider than 35 pixels;
// at 300 by 60 the sample is taken at (35, 30).
QColor centreColour(ButtonComponent& button)
{
    const QImage image = button.grab().toImage();
    // Left of the title, inside the rounded shape.
    return image.pixelColor(35, button.height() / 2);
}

} // namespace

class TestButtonComponent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MaterialTheme::apply(*qApp); }
    void colourAndTapsFollowTheAction();
    void keyboardTapsWhenFocused_data();
    void keyboardTapsWhenFocused();
    void widthIsGivenOrTheBoxes();
    void actionMayReplaceItselfWhileRunning();
};

void TestButtonComponent::colourAndTapsFollowTheAction()
{
    ButtonComponent button(QStringLiteral("Weiter"));
    button.resize(300, 60);
    QCOMPARE(button.height(), 60);
    QCOMPARE(button.accessibleName(), QStringLiteral("Weiter"));
    QVERIFY(!button.hasAction());
    QCOMPARE(centreColour(button), MaterialTheme::disabled());
    // Without an action the Tab key passes the button by.
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(&button, Qt::LeftButton); // nothing to run, nothing happens

    int taps = 0;
    button.setOnTap([&] { ++taps; });
    QCOMPARE(centreColour(button), MaterialTheme::primary());
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(taps, 2); // no busy state: every tap runs the action

    // An empty function takes the action away again, and colour and taps go back with it.
    button.setOnTap({});
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(taps, 2);
    QCOMPARE(centreColour(button), MaterialTheme::disabled());
}

void TestButtonComponent::keyboardTapsWhenFocused_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("enter") << int(Qt::Key_Return);
    QTest::newRow("keypad enter") << int(Qt::Key_Enter);
}

void TestButtonComponent::keyboardTapsWhenFocused()
{
    QFETCH(int, key);
    int taps = 0;
    ButtonComponent button(QStringLiteral("Submit"), [&] { ++taps; });
    QCOMPARE(button.focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(&button, Qt::Key(key));
    QCOMPARE(taps, 1);
}

void TestButtonComponent::widthIsGivenOrTheBoxes()
{
    QWidget box;
    auto* layout = new QHBoxLayout(&box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* free = new ButtonComponent(QStringLiteral("Nächste"), [] {});
    // The layout makes the box the button's parent, which then deletes it.
    layout->addWidget(free);
    box.setFixedWidth(281);
    box.show();
    QCOMPARE(free->width(), 281);

    ButtonComponent fixed(
        QStringLiteral("Anmeldung"), [] {}, 281.6);
    // The given width is rounded, not cut: 281.6 becomes 282.
    QCOMPARE(fixed.width(), 282);
    QCOMPARE(fixed.sizeHint(), QSize(282, 60));
}

void TestButtonComponent::actionMayReplaceItselfWhileRunning()
{
    ButtonComponent button(QStringLiteral("Weiter"));
    int runs = 0;
    button.setOnTap([&] {
        ++runs;
        // This drops the stored function while it is still running. The button has to keep the
        // callable alive until it returns, or the lambda would be destroyed in the middle of its
        // own call.
        button.setOnTap({}); // a redraw from inside the action
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(runs, 1);
    QVERIFY(!button.hasAction());
}

QTEST_MAIN(TestButtonComponent)
#include "tst_button_component.moc"
