/*
 * Holds a guarded pointer to one navigation stack, bound by that stack's constructor, so both
 * getters return null once the stack is destroyed.
 */
#include "platform/navigation/navigation_key.h"

#include "platform/navigation/navigation_stack.h"

#include <QtGlobal>

NavigationStack* NavigationKey::currentState() const
{
    return m_stack.data();
}

QWidget* NavigationKey::currentContext() const
{
    return m_stack.data();
}

void NavigationKey::bind(NavigationStack* stack)
{
    if (m_stack && m_stack != stack)
        qWarning("NavigationKey: rebinding a key that another live navigation stack holds");
    m_stack = stack;
}
