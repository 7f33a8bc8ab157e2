/*
 * Turns a plain method call into the Qt signal that watchers connect to.
 */
#include "platform/state/change_notifier.h"

void ChangeNotifier::notifyListeners()
{
    emit changed();
}
