#pragma once

#include <QPointer>

class NavigationStack;
class QWidget;

// A handle through which code without a widget at hand reaches one navigation stack. The
// stack binds itself to the key it is given; the key forgets a stack that is destroyed.
class NavigationKey {
public:
    NavigationKey() = default;
    NavigationKey(const NavigationKey&) = delete;
    NavigationKey& operator=(const NavigationKey&) = delete;

    // The bound stack, or nullptr while none exists.
    NavigationStack* currentState() const;
    // A widget inside the bound stack, usable as a screen context; nullptr while none exists.
    QWidget* currentContext() const;

private:
    friend class NavigationStack;
    void bind(NavigationStack* stack);

    QPointer<NavigationStack> m_stack;
};
