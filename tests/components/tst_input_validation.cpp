/*
 * Checks two helpers that need no widgets: the empty-field validator, run once per table row, and
 * the field width derived from a screen size. The validator answers with no value when the input
 * is accepted and with the message to show when it is not.
 */
#include "constants/component_sizes.h"
#include "constants/input_validation.h"

#include <QTest>

class TestInputValidation : public QObject {
    Q_OBJECT

private slots:
    void validateEmptyFiled_data();
    void validateEmptyFiled();
    void fieldSizeIsHalfTheWidth();
};

// The message is a fixed text followed by the field name, so an empty name leaves the trailing
// blank in place.
void TestInputValidation::validateEmptyFiled_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty title") << ""
                                 << "Titel" << false << "Bitte geben Sie Ihre ein Titel";
    QTest::newRow("empty description")
        << ""
        << "Beschreibung" << false << "Bitte geben Sie Ihre ein Beschreibung";
    QTest::newRow("empty, empty field name") << ""
                                             << "" << false << "Bitte geben Sie Ihre ein ";
    // The value is not trimmed: only a string of length zero is refused.
    QTest::newRow("one blank counts as filled") << " "
                                                << "Titel" << true << "";
    QTest::newRow("newline counts as filled") << "\n"
                                              << "Titel" << true << "";
    QTest::newRow("text") << "Drucker"
                          << "Titel" << true << "";
    QTest::newRow("non-ASCII letter") << "ü"
                                      << "Titel" << true << "";
}

void TestInputValidation::validateEmptyFiled()
{
    QFETCH(QString, value);
    QFETCH(QString, fieldName);
    QFETCH(bool, valid);
    QFETCH(QString, message);
    const std::optional<QString> result = InputValidation::validateEmptyFiled(value, fieldName);
    QCOMPARE(!result.has_value(), valid);
    // An accepted value has no message to dereference.
    if (!valid)
        QCOMPARE(*result, message);
}

void TestInputValidation::fieldSizeIsHalfTheWidth()
{
    // Only the width counts: 1280 / 2 = 640, whatever the height.
    QCOMPARE(ComponentSize::fieldSize(QSizeF(1280, 800)), 640.0);
    // The half is kept as a fraction: 1001 / 2 = 500.5.
    QCOMPARE(ComponentSize::fieldSize(QSizeF(1001, 10)), 500.5);
}

QTEST_MAIN(TestInputValidation)
#include "tst_input_validation.moc"
