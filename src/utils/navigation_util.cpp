/*
 * Takes the application back to login through the stack behind the key, failing loudly when there
 * is none yet.
 */
#include "utils/navigation_util.h"

#include "platform/errors/state_error.h"
#include "platform/navigation/navigation_stack.h"

void NavigationUtil::pushNamedAndRemoveUntil()
{
    NavigationStack* stack = navigationKey.currentState();
    if (!stack)
        throw StateError("The root navigation stack does not exist yet.");
    stack->pushNamedAndRemoveUntil(QStringLiteral("login"), {}, NavigationStack::removeAll());
}
