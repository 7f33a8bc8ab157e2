#pragma once

#include <QString>

#include <optional>

// Validators for the input fields of the forms.
class InputValidation {
public:
    // A message naming the field when `value` is empty; blanks count as filled.
    static std::optional<QString> validateEmptyFiled(const QString& value,
                                                     const QString& fieldName);
};
