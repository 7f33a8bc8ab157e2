/*
 * Turns a zero-length input into a message ending with the field's name; nullopt means the value
 * is accepted.
 */
#include "constants/input_validation.h"

std::optional<QString> InputValidation::validateEmptyFiled(const QString& value,
                                                           const QString& fieldName)
{
    if (!value.isEmpty())
        return std::nullopt;
    return QStringLiteral("Bitte geben Sie Ihre ein ") + fieldName;
}
