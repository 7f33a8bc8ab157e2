/*
 * Searches the widget tree below a form and validates the fields whose nearest form is this one.
 */
#include "platform/widgets/form_scope.h"

#include "platform/widgets/form_field.h"

FormScope::FormScope(QWidget* parent) : QWidget(parent) {}

bool FormScope::validate()
{
    bool valid = true;
    const auto widgets = findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // FormField is not a QObject, so qobject_cast cannot find it.
        auto* field = dynamic_cast<FormField*>(widget);
        // The field's validate() stands left of the &&, so it runs even after an earlier failure.
        if (field && of(widget) == this)
            valid = field->validate() && valid;
    }
    return valid;
}

FormScope* FormScope::of(const QWidget* widget)
{
    for (QWidget* parent = widget ? widget->parentWidget() : nullptr; parent;
         parent = parent->parentWidget()) {
        if (auto* form = qobject_cast<FormScope*>(parent))
            return form;
    }
    return nullptr;
}
