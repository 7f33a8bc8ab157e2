#pragma once

#include "platform/navigation/route_settings.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class NavigationKey;
class QVariantAnimation;

// A stack of routes filling this widget: full-size pages, and dialogs drawn over them behind a
// modal barrier. Pages are built by name through the route generator; covered pages stay alive
// (hidden, state kept) until they are removed. A pushed page slides in from the right edge, a
// popped one slides back out to the right.
//
// Failures: pushing a name the generator does not know throws StateError; an exception thrown
// by the generator (e.g. TypeError for a wrong argument) reaches the caller unchanged. Either way
// the stack is left exactly as it was.
class NavigationStack : public QWidget {
    Q_OBJECT
public:
    // Returns nullptr for an unknown name; may throw for a bad argument.
    using RouteGenerator = std::function<std::unique_ptr<QWidget>(const RouteSettings&)>;
    // Answers true for the first route, counted from the top, that is to stay.
    using RoutePredicate = std::function<bool(const RouteSettings&)>;

    static constexpr std::chrono::milliseconds defaultTransitionDuration{300};

    explicit NavigationStack(RouteGenerator generator, NavigationKey* key = nullptr,
                             QWidget* parent = nullptr);
    ~NavigationStack() override;

    // The predicate that keeps nothing: every existing route is removed.
    static RoutePredicate removeAll();

    // Each returns the new page.
    QWidget* pushNamed(const QString& name, const QVariant& arguments = {});
    QWidget* pushReplacementNamed(const QString& name, const QVariant& arguments = {});
    QWidget* pushNamedAndRemoveUntil(const QString& name, const QVariant& arguments,
                                     const RoutePredicate& keep);
    // Takes ownership of `content`; returns the barrier route that holds it.
    QWidget* pushDialog(std::unique_ptr<QWidget> content, bool barrierDismissible,
                        const QString& name = {});
    // Removes the top route. The last route is never removed: returns false then.
    bool pop();
    bool canPop() const;

    QStringList routeNames() const; // bottom first, top last; dialogs included
    int routeCount() const;
    QWidget* currentPage() const; // the topmost page (dialogs skipped)
    QWidget* topRoute() const;    // the top route's widget (a dialog's barrier for a dialog)
    // The route widget `widget` belongs to, or nullptr.
    QWidget* routeOf(const QWidget* widget) const;
    // The position of `widget`'s route, 0 being the bottom; -1 when it is on no route here.
    int routeIndexOf(const QWidget* widget) const;

    void setTransitionDuration(std::chrono::milliseconds duration);
    std::chrono::milliseconds transitionDuration() const { return m_duration; }
    bool isTransitionRunning() const;

    // The nearest stack that contains `context` (or is `context`), or nullptr. A route that has
    // been removed belongs to no stack any more, even while it still slides out; it is ended
    // (ContextLifetime) as it is removed, so the answers bound to it are dropped.
    static NavigationStack* of(const QWidget* context);
    // The outermost stack that contains `context`, or nullptr.
    static NavigationStack* rootOf(const QWidget* context);

signals:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Route {
        RouteSettings settings;
        QPointer<QWidget> widget;
        bool dialog = false;
        QPointer<QWidget> lastFocus;
    };

    std::unique_ptr<QWidget> build(const RouteSettings& settings) const;
    QWidget* adopt(std::unique_ptr<QWidget> page);
    void slideIn(QWidget* incoming, QWidget* outgoing, std::vector<QPointer<QWidget>> removed);
    void slideOut(QWidget* outgoing, QWidget* revealed);
    void animate(std::function<void(double)> step, std::function<void()> done);
    void completeTransition();
    void updateRouteStates();
    void rememberFocus();
    void retire(QWidget* route);
    static void discard(QWidget* widget);

    RouteGenerator m_generator;
    std::vector<Route> m_routes;
    std::chrono::milliseconds m_duration = defaultTransitionDuration;
    QPointer<QVariantAnimation> m_transition;
    std::function<void(double)> m_transitionStep;
    std::function<void()> m_transitionDone;
};
