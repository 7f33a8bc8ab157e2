#pragma once

class QAbstractButton;
class QEvent;
class QKeyEvent;

class QWidget;

// Keyboard activation shared by the application's buttons: Space, Return and Enter click a
// focused, enabled button. A page whose work is driven by fixed keys (the capture screen: Space
// takes a photo, Enter confirms it, also from a foot pedal) marks itself, and its buttons then
// leave those keys to it: a key does the same whatever has focus.
namespace ButtonKeys {

// True for an unmodified Space, Return or Enter (the keypad's included).
bool isActivationKey(const QKeyEvent* event);
// Call from event(): claims the activation keys for `button` while it is enabled. Returns true
// when the event was a shortcut override that it accepted.
// Not while the button lies on a page that keeps the activation keys for itself.
bool claimShortcutOverride(const QAbstractButton* button, QEvent* event);
// Marks `page` as binding Space, Return and Enter itself, whatever has focus inside it.
void keepActivationKeys(QWidget* page);

} // namespace ButtonKeys
