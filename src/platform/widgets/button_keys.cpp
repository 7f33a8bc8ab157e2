#include "platform/widgets/button_keys.h"

#include <QAbstractButton>
#include <QKeyEvent>

bool ButtonKeys::isActivationKey(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
           event->key() == Qt::Key_Enter;
}

bool ButtonKeys::claimShortcutOverride(const QAbstractButton* button, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride || !button->isEnabled())
        return false;
    if (!isActivationKey(static_cast<QKeyEvent*>(event)))
        return false;
    event->accept();
    return true;
}
