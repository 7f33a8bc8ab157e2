/*
 * Compares the top route's name with the wanted one at construction and after every routesChanged
 * signal, and on a match prints a line and asks the application to quit.
 */
#include "platform/navigation/quit_at_route.h"

#include "platform/log/console.h"
#include "platform/navigation/navigation_stack.h"

#include <QCoreApplication>

QuitAtRoute::QuitAtRoute(NavigationStack* stack, const QString& routeName)
    : QObject(stack), m_stack(stack), m_routeName(routeName)
{
    connect(stack, &NavigationStack::routesChanged, this, &QuitAtRoute::check);
    // The route may be on top already, in which case no signal would announce it.
    check();
}

void QuitAtRoute::installFromEnvironment(NavigationStack* stack)
{
    const QString routeName = qEnvironmentVariable(environmentVariable);
    // No pointer is kept, since the stack is the parent and deletes the object.
    if (!routeName.isEmpty())
        new QuitAtRoute(stack, routeName);
}

void QuitAtRoute::check()
{
    const QStringList names = m_stack->routeNames();
    if (names.isEmpty() || names.last() != m_routeName)
        return;
    Console::printLine(QStringLiteral("Reached route ") + m_routeName);
    // Queued: the event loop may not be running yet, and the push that got us here finishes first.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}
