/*
 * Stores a field's text and emits textChanged only when the new text differs.
 */
#include "platform/widgets/text_editing_controller.h"

TextEditingController::TextEditingController(QObject* parent) : QObject(parent) {}

void TextEditingController::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}
