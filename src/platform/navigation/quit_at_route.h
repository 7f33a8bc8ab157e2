#pragma once

#include <QObject>
#include <QString>

class NavigationStack;

// Ends the application with status 0 once a named route is on top of a navigation stack, so an
// installation check can start the real binary headless and see it reach a screen.
class QuitAtRoute : public QObject {
    Q_OBJECT
public:
    static constexpr const char* environmentVariable = "KORVANE_QUIT_AT_ROUTE";

    // Owned by `stack`.
    QuitAtRoute(NavigationStack* stack, const QString& routeName);

    // Watches `stack` for the route named in KORVANE_QUIT_AT_ROUTE; does nothing when unset.
    static void installFromEnvironment(NavigationStack* stack);

private:
    void check();

    NavigationStack* m_stack;
    QString m_routeName;
};
