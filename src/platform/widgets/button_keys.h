#pragma once

class QAbstractButton;
class QEvent;
class QKeyEvent;

// Keyboard activation shared by the application's buttons: Space, Return and Enter click a
// focused, enabled button. Pages bind some of the same keys as shortcuts (Space takes a photo,
// Enter confirms); the focused button claims its keys first, so they do what it shows.
namespace ButtonKeys {

// True for an unmodified Space, Return or Enter (the keypad's included).
bool isActivationKey(const QKeyEvent* event);
// Call from event(): claims the activation keys for `button` while it is enabled. Returns true
// when the event was a shortcut override that it accepted.
bool claimShortcutOverride(const QAbstractButton* button, QEvent* event);

} // namespace ButtonKeys
