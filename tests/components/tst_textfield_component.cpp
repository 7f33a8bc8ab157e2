/*
 * Exercises the text field alone and inside a FormScope: its label, its two-way link to a
 * TextEditingController, the password eye, validation messages, the outline, the multi-line form
 * and submitting with Enter. Text passes between editor and controller in both directions at once,
 * while a validation message changes only when the surrounding form runs validate(). The eye
 * likewise only reports the wanted state, and the owner must apply it with setShowPassword().
 */
#include "constants/input_validation.h"
#include "platform/theme/material_icons.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/form_scope.h"
#include "platform/widgets/icon_button.h"
#include "platform/widgets/text_editing_controller.h"
#include "shared/component/textfield_component.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Binds the field name, since the field hands its validator nothing but the value. The message
// then names "Titel" whatever the hint of the field says.
TextFiledComponent::Validator requireTitle()
{
    return [](const QString& value) {
        return InputValidation::validateEmptyFiled(value, QStringLiteral("Titel"));
    };
}

// Accepts a range of blues, so blending at the outline's edge does not matter. Red 30 with blue
// 200 passes, as 200 > 150 and 200 > 90; a light grey of 200 each fails, as 200 is not above 260.
bool isBlueish(const QColor& color)
{
    return color.blue() > 150 && color.blue() > color.red() + 60;
}

} // namespace

class TestTextFiledComponent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MaterialTheme::apply(*qApp); }
    void labelCarriesAnAsterisk_data();
    void labelCarriesAnAsterisk();
    void textFollowsTheController();
    void eyeReportsTheNegatedFlagAndChangesNothing();
    void eyeWithoutCallbackIsInert();
    void ordinaryFieldHasNoEye();
    void messageAppearsOnlyWhenTheFormValidates();
    void fieldOutsideAFormIsNeverValidated();
    void nestedFormValidatesOnlyItsOwnFields();
    void outlineStaysBlueInError();
    void multilineFieldKeepsItsLineCount();
    void enterSubmitsASingleLineField();
    void longMessageWrapsToTwoLines();
};

void TestTextFiledComponent::labelCarriesAnAsterisk_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("label");
    QTest::newRow("named field") << "Passwort"
                                 << "Passwort*";
    // An asterisk alone would be a label without a name, so an empty hint yields no label at all.
    QTest::newRow("empty hint gives no label") << ""
                                               << "";
}

void TestTextFiledComponent::labelCarriesAnAsterisk()
{
    QFETCH(QString, hint);
    QFETCH(QString, label);
    TextEditingController controller;
    TextFiledComponent field(&controller, hint, KeyboardType::Text, {});
    QCOMPARE(field.labelText(), label);
    QCOMPARE(field.accessibleName(), label);
    // The editor is the widget that takes the focus, so it needs the name as well as the field
    // around it.
    QCOMPARE(field.editor()->accessibleName(), label);
}

void TestTextFiledComponent::textFollowsTheController()
{
    TextEditingController controller;
    // Set before the field exists: the field must pick up text already in the controller, not just
    // later changes.
    controller.setText(QStringLiteral("vorher"));
    TextFiledComponent field(&controller, QStringLiteral("Benutzername"), KeyboardType::Text, {});
    auto* edit = qobject_cast<QLineEdit*>(field.editor());
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("vorher"));
    QVERIFY(field.isLabelFloating());

    edit->clear();
    // With neither text nor focus the label drops back into the field.
    QVERIFY(!field.isLabelFloating());
    QTest::keyClicks(edit, QStringLiteral("jo"));
    QCOMPARE(controller.text(), QStringLiteral("jo"));
    // The other direction: a change made in code reaches the editor.
    controller.setText(QStringLiteral("from code"));
    QCOMPARE(edit->text(), QStringLiteral("from code"));
}

void TestTextFiledComponent::eyeReportsTheNegatedFlagAndChangesNothing()
{
    TextEditingController controller;
    QList<bool> reported;
    TextFiledComponent field(
        &controller, QStringLiteral("Passwort"), KeyboardType::Text, {},
        {.showPassword = true, .onTrailingIconPressed = [&](bool value) { reported << value; }});
    // The flag reads the other way round from its name: showPassword = true hides the text and
    // shows the crossed-out eye.
    QVERIFY(field.isObscured());
    QCOMPARE(qobject_cast<QLineEdit*>(field.editor())->echoMode(), QLineEdit::Password);
    QCOMPARE(field.trailingIcon()->glyph(), MaterialIcons::visibilityOff);
    QCOMPARE(field.trailingIcon()->color(), MaterialTheme::primary());

    QTest::mouseClick(field.trailingIcon(), Qt::LeftButton);
    // The callback receives the value the flag should take next, here !true = false.
    QCOMPARE(reported, QList<bool>{false});
    // The owner redraws; until then nothing changed.
    QVERIFY(field.isObscured());
    QCOMPARE(field.trailingIcon()->glyph(), MaterialIcons::visibilityOff);

    // This is the owner's part of the exchange. With the flag now false, the next click reports
    // true.
    field.setShowPassword(false);
    QVERIFY(!field.isObscured());
    QCOMPARE(field.trailingIcon()->glyph(), MaterialIcons::visibility);
    QTest::mouseClick(field.trailingIcon(), Qt::LeftButton);
    QCOMPARE(reported, (QList<bool>{false, true}));
}

void TestTextFiledComponent::eyeWithoutCallbackIsInert()
{
    TextEditingController controller;
    TextFiledComponent field(&controller, QStringLiteral("Passwort"), KeyboardType::Text, {},
                             {.showPassword = false});
    // The eye is there because showPassword was given a value, even false; a field that leaves the
    // option out has none.
    QVERIFY(field.trailingIcon());
    QTest::mouseClick(field.trailingIcon(), Qt::LeftButton);
    // With no callback the click has nobody to tell, and the field does not flip the flag by
    // itself.
    QVERIFY(!field.isObscured());
    QCOMPARE(field.trailingIcon()->glyph(), MaterialIcons::visibility);
}

void TestTextFiledComponent::ordinaryFieldHasNoEye()
{
    TextEditingController controller;
    TextFiledComponent field(&controller, QStringLiteral("Benutzername"), KeyboardType::Text, {});
    QCOMPARE(field.trailingIcon(), nullptr);
    QVERIFY(!field.isObscured());
}

void TestTextFiledComponent::messageAppearsOnlyWhenTheFormValidates()
{
    FormScope form;
    auto* layout = new QVBoxLayout(&form);
    TextEditingController title;
    auto* field = new TextFiledComponent(&title, QStringLiteral("Titel des Problems"),
                                         KeyboardType::Text, requireTitle());
    // The field was made without a parent. Adding it to the layout puts it under the form, and
    // that is what lets form.validate() reach it.
    layout->addWidget(field);
    form.resize(400, 200);
    form.show();
    auto* error = field->findChild<QLabel*>(QStringLiteral("errorText"));

    // Typing and then clearing leaves the field empty after an edit, the state in which a field
    // that validated on every change would already complain.
    QTest::keyClicks(field->editor(), QStringLiteral("a"));
    qobject_cast<QLineEdit*>(field->editor())->clear();
    QCOMPARE(field->errorText(), QString()); // typing never validates
    QVERIFY(!error->isVisible());

    QVERIFY(!form.validate());
    QCOMPARE(field->errorText(), QStringLiteral("Bitte geben Sie Ihre ein Titel"));
    QVERIFY(error->isVisible());

    QTest::keyClicks(field->editor(), QStringLiteral("Drucker"));
    // The text is valid by now, but the old message stays until the next validate() call.
    QCOMPARE(field->errorText(), QStringLiteral("Bitte geben Sie Ihre ein Titel"));
    QVERIFY(error->isVisible());

    QVERIFY(form.validate());
    QCOMPARE(field->errorText(), QString());
    QVERIFY(!error->isVisible());
}

// The field and the form are siblings under the page. Its value is empty and its validator would
// refuse it, so a form that reached beyond its own children would fail here.
void TestTextFiledComponent::fieldOutsideAFormIsNeverValidated()
{
    QWidget page;
    auto* form = new FormScope(&page);
    TextEditingController controller;
    auto* loose = new TextFiledComponent(&controller, QStringLiteral("Benutzername"),
                                         KeyboardType::Text, requireTitle(), {}, &page);
    QVERIFY(form->validate()); // an empty form passes
    QCOMPARE(loose->errorText(), QString());
    // The lookup yields null when no form encloses the field.
    QCOMPARE(FormScope::of(loose), nullptr);
}

void TestTextFiledComponent::nestedFormValidatesOnlyItsOwnFields()
{
    FormScope outer;
    auto* inner = new FormScope(&outer);
    TextEditingController a;
    TextEditingController b;
    auto* outerField = new TextFiledComponent(&a, QStringLiteral("A"), KeyboardType::Text,
                                              requireTitle(), {}, &outer);
    auto* innerField = new TextFiledComponent(&b, QStringLiteral("B"), KeyboardType::Text,
                                              requireTitle(), {}, inner);
    // Both fields are empty, so the inner one would show a message too if the outer form had asked
    // it.
    QVERIFY(!outer.validate());
    QVERIFY(!outerField->errorText().isEmpty());
    QCOMPARE(innerField->errorText(), QString());
}

void TestTextFiledComponent::outlineStaysBlueInError()
{
    FormScope form;
    auto* layout = new QVBoxLayout(&form);
    TextEditingController controller;
    auto* field = new TextFiledComponent(&controller, QStringLiteral("Titel"), KeyboardType::Text,
                                         requireTitle());
    layout->addWidget(field);
    form.resize(400, 200);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Returns the first blue pixel among the six leftmost columns, at the height of the editor's
    // middle, or an invalid colour if there is none. It grabs the field anew on each call, so it
    // can be repeated after every change of state.
    auto leftEdge = [&] {
        const QImage image = field->grab().toImage();
        const QRect box = field->editor()->geometry();
        // Scan the left edge row through the text line for the outline's pixel.
        for (int x = 0; x < 6; ++x) {
            const QColor c = image.pixelColor(x, box.center().y());
            if (isBlueish(c))
                return c;
        }
        return QColor();
    };
    QVERIFY(leftEdge().isValid());
    // The states pile up from here: error, then error with focus requested, then disabled as well.
    // The outline must stay blue in each of them.
    form.validate();
    QVERIFY(!field->errorText().isEmpty());
    QVERIFY(leftEdge().isValid());
    field->editor()->setFocus();
    QVERIFY(leftEdge().isValid());
    field->setEnabled(false);
    QVERIFY(leftEdge().isValid());
    QCOMPARE(field->outlineColor(), MaterialTheme::primary());
}

void TestTextFiledComponent::multilineFieldKeepsItsLineCount()
{
    TextEditingController controller;
    TextFiledComponent field(&controller, QStringLiteral("Beschreibung"), KeyboardType::Multiline,
                             {}, {.maxLine = 8, .minimumLines = 8});
    // Takes the height the field asks for, so the editor gets the room its eight lines need.
    field.resize(400, field.sizeHint().height());
    field.show();
    auto* edit = qobject_cast<QPlainTextEdit*>(field.editor());
    QVERIFY(edit);
    QVERIFY(field.isMultiline());
    const int height = edit->height();
    const int lineSpacing = QFontMetrics(edit->font()).lineSpacing();
    // Frame and margins may add to the eight lines, but not as much as a ninth. With a line
    // spacing of 20 the height must lie between 160 and 179.
    QVERIFY2(height >= 8 * lineSpacing && height < 9 * lineSpacing,
             qPrintable(QString::number(height)));

    QTest::keyClicks(edit, QStringLiteral("eins"));
    QTest::keyClick(edit, Qt::Key_Return); // Enter breaks the line in a multi-line field
    QTest::keyClicks(edit, QStringLiteral("zwei"));
    QCOMPARE(controller.text(), QStringLiteral("eins\nzwei"));
    // Two lines are there already, so twelve more breaks make 14, well beyond the eight that fit.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->height(), height);
    QVERIFY(edit->verticalScrollBar()->maximum() > 0); // the text scrolls inside
}

void TestTextFiledComponent::enterSubmitsASingleLineField()
{
    TextEditingController controller;
    TextFiledComponent field(&controller, QStringLiteral("Passwort"), KeyboardType::Text, {});
    QSignalSpy submitted(&field, &TextFiledComponent::submitted);
    // In a single-line field Enter emits submitted once instead of adding a line break.
    QTest::keyClick(field.editor(), Qt::Key_Return);
    QCOMPARE(submitted.count(), 1);
}

void TestTextFiledComponent::longMessageWrapsToTwoLines()
{
    FormScope form;
    auto* layout = new QVBoxLayout(&form);
    TextEditingController controller;
    // 19 characters repeated 20 times give 380, far more than two lines of a 300 pixel wide form
    // can hold. The message has no line break of its own.
    const QString longMessage = QStringLiteral("Sehr lange Meldung ").repeated(20);
    auto* field = new TextFiledComponent(&controller, QStringLiteral("X"), KeyboardType::Text,
                                         [&](const QString&) { return longMessage; });
    layout->addWidget(field);
    form.resize(300, 300);
    form.show();
    form.validate();
    auto* error = field->findChild<QLabel*>(QStringLiteral("errorText"));
    // One line break means two lines. The field put it there itself and ended the second line with
    // an ellipsis.
    QCOMPARE(error->text().count(QLatin1Char('\n')), 1);
    QVERIFY(error->text().endsWith(QChar(0x2026)));
    // Only the label is shortened; errorText() still returns the whole message.
    QCOMPARE(field->errorText(), longMessage);
}

QTEST_MAIN(TestTextFiledComponent)
#include "tst_textfield_component.moc"
