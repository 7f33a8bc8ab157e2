#pragma once

#include <QWidget>

// A form: validating it runs the validators of every form field inside it (and not of fields
// in a form nested inside it). Fields outside any form are never validated.
class FormScope : public QWidget {
    Q_OBJECT
public:
    explicit FormScope(QWidget* parent = nullptr);

    // Validates every field, so each shows its message; true when all passed.
    bool validate();

    // The nearest form around `widget` (the widget itself excluded), or nullptr.
    static FormScope* of(const QWidget* widget);
};
