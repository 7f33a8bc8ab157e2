#include "platform/theme/material_theme.h"
#include "platform/widgets/focus_ring.h"
#include "platform/widgets/text_editing_controller.h"
#include "shared/component/button_component.h"
#include "shared/component/textfield_component.h"

#include <QTest>
#include <QVBoxLayout>

namespace {

// The colour on the ring's line above the middle of `control`, as the window shows it.
QColor ringColourAbove(const QWidget* control)
{
    QWidget* window = control->window();
    const int y = qFloor(-FocusRing::offset - FocusRing::thickness / 2.0);
    const QPoint point = control->mapTo(window, QPoint(control->width() / 2, y));
    return window->grab().toImage().pixelColor(point);
}

} // namespace

// The focus ring marks where the keyboard is, and only the keyboard.
class TestFocusRing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MaterialTheme::apply(*qApp); }
    void ringFollowsKeyboardFocusOnly();
};

void TestFocusRing::ringFollowsKeyboardFocusOnly()
{
    QWidget window;
    TextEditingController controller;
    auto* field = new TextFiledComponent(&controller, QStringLiteral("Benutzername"),
                                         KeyboardType::Text, {}, {}, &window);
    // The button fills a box of its own size, as on the Home screen: the ring lies outside both.
    auto* box = new QWidget(&window);
    auto* button = new ButtonComponent(
        QStringLiteral("Nächste"), [] {}, {}, box);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(button);
    box->setFixedWidth(240);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(field);
    layout->addWidget(box, 0, Qt::AlignHCenter);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QColor background = ringColourAbove(button);
    QVERIFY(background != MaterialTheme::focusRing());

    // A click puts the focus in the field without a ring.
    QTest::mouseClick(field->editor(), Qt::LeftButton);
    QVERIFY(field->editor()->hasFocus());
    QVERIFY(!FocusRing::around(field));

    // Tab to the button: the ring is drawn around it, clear of its edge.
    QTest::keyClick(field->editor(), Qt::Key_Tab);
    QVERIFY(button->hasFocus());
    QVERIFY(FocusRing::around(button));
    QCOMPARE(ringColourAbove(button), MaterialTheme::focusRing());

    // Back to the field: the ring goes around the field's outline instead.
    QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(field->editor()->hasFocus());
    QVERIFY(FocusRing::around(field));
    QVERIFY(!FocusRing::around(button));
    QCOMPARE(ringColourAbove(button), background);

    // A click on the button focuses it without a ring.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->hasFocus());
    QVERIFY(!FocusRing::around(button));
    QVERIFY(!FocusRing::around(field));
    QCOMPARE(ringColourAbove(button), background);
}

QTEST_MAIN(TestFocusRing)
#include "tst_focus_ring.moc"
