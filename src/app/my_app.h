#pragma once

#include "platform/navigation/navigation_stack.h"
#include "screens/splash/splash_screen.h"

#include <QWidget>

#include <chrono>

class MessengerHost;
class ProviderScope;
class ServiceRegistry;

// The root of the window's content: the scope of state objects above every page, the root
// navigation stack (bound to the process-wide navigation key) and the message-bar host.
class MyApp : public QWidget {
    Q_OBJECT

public:
    // Tests shorten the page slide and the splash's wait; the product uses the defaults.
    struct Timings {
        std::chrono::milliseconds transition = NavigationStack::defaultTransitionDuration;
        std::chrono::milliseconds splashDelay = SplashScreen::loginDelay;
    };

    // Over the process-wide registry, with the product's timings.
    MyApp();
    // Over a registry filled by setupDependencies, which must outlive this widget.
    MyApp(ServiceRegistry& registry, Timings timings, QWidget* parent = nullptr);

    ProviderScope* providers() const { return m_providers; }
    NavigationStack* navigator() const { return m_navigator; }
    MessengerHost* messenger() const { return m_messenger; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleWarmUps();

    ProviderScope* m_providers;
    NavigationStack* m_navigator;
    MessengerHost* m_messenger;
    bool m_warmUpScheduled = false;
};
