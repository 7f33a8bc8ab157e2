/*
 * Decides which key events press a button, and lets a page opt out through a dynamic property that
 * is searched for on the button's ancestors.
 */
#include "platform/widgets/button_keys.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {
constexpr char kPageKeepsKeys[] = "korvanePageKeepsActivationKeys";
} // namespace

bool ButtonKeys::isActivationKey(const QKeyEvent* event)
{
    // Keypad Enter carries the keypad modifier, so it is masked out; Ctrl+Enter still fails the
    // test.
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
    for (const QWidget* w = button->parentWidget(); w; w = w->parentWidget()) {
        if (w->property(kPageKeepsKeys).toBool())
            return false;
    }
    // Once accepted, the key arrives as an ordinary key press instead of triggering a shortcut.
    event->accept();
    return true;
}

void ButtonKeys::keepActivationKeys(QWidget* page)
{
    page->setProperty(kPageKeepsKeys, true);
}
