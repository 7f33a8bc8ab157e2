/*
 * Keeps the routes in a vector, bottom first, with their widgets as children of the stack. An
 * operation first settles a running slide; a push then builds and initialises its widget before it
 * touches the vector, so a throw leaves the routes as they were. The vector changes at once, while
 * a slide only moves widgets, and its end callback discards removed pages. Removed routes are
 * ended immediately but deleted later through the event loop. The routesChanged signal goes out
 * with the vector up to date, possibly while the slide still runs.
 */
#include "platform/navigation/navigation_stack.h"

#include "platform/async/context_lifetime.h"
#include "platform/errors/state_error.h"
#include "platform/navigation/modal_barrier.h"
#include "platform/navigation/navigation_key.h"
#include "platform/navigation/route_aware.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include <utility>

NavigationStack::NavigationStack(RouteGenerator generator, NavigationKey* key, QWidget* parent)
    : QWidget(parent), m_generator(std::move(generator))
{
    setObjectName(QStringLiteral("navigationStack"));
    if (key)
        key->bind(this);
}

NavigationStack::~NavigationStack()
{
    // Children go with us; only the pending transition callbacks must not run on them.
    m_transitionStep = {};
    m_transitionDone = {};
}

NavigationStack::RoutePredicate NavigationStack::removeAll()
{
    // No route matches, so the removal loop runs until the stack is empty.
    return [](const RouteSettings&) { return false; };
}

std::unique_ptr<QWidget> NavigationStack::build(const RouteSettings& settings) const
{
    // An empty generator counts as one that doesn't know the name.
    std::unique_ptr<QWidget> page = m_generator ? m_generator(settings) : nullptr;
    if (!page)
        throw StateError("Could not find a generator for route \"" + settings.name.toStdString() +
                         "\".");
    return page;
}

QWidget* NavigationStack::adopt(std::unique_ptr<QWidget> page)
{
    page->hide();
    page->setParent(this);
    page->setGeometry(rect());
    page->setAutoFillBackground(true); // pages slide over each other
    // The page already has its parent and geometry here, so initState() can look up the tree, but
    // it is on no route yet: routeOf() returns nullptr for it.
    if (auto* aware = dynamic_cast<RouteAware*>(page.get()))
        aware->initState(); // on throw the unique_ptr still owns the page and deletes it
    return page.release();
}

QWidget* NavigationStack::pushNamed(const QString& name, const QVariant& arguments)
{
    // Only one slide can be held at a time, and ending the old one discards its removed pages and
    // restores the states the new one starts from.
    completeTransition();
    const RouteSettings settings{name, arguments};
    QWidget* page = adopt(build(settings));
    // Has to come before push_back(), because the focus is stored in the route that is on top now.
    rememberFocus();
    QWidget* outgoing = topRoute();
    m_routes.push_back(Route{settings, page, false, {}});
    slideIn(page, outgoing, {});
    emit routesChanged();
    return page;
}

QWidget* NavigationStack::pushReplacementNamed(const QString& name, const QVariant& arguments)
{
    completeTransition();
    const RouteSettings settings{name, arguments};
    // Built while the old route is still in place, so that a throw doesn't cost the user the
    // current page.
    QWidget* page = adopt(build(settings));
    std::vector<QPointer<QWidget>> removed;
    if (!m_routes.empty()) {
        // The old page leaves the vector but stays a child of the stack, so it can still slide
        // aside before done() discards it.
        removed.push_back(m_routes.back().widget);
        retire(m_routes.back().widget);
        m_routes.pop_back();
    }
    QWidget* outgoing = removed.empty() ? nullptr : removed.front().data();
    m_routes.push_back(Route{settings, page, false, {}});
    slideIn(page, outgoing, std::move(removed));
    emit routesChanged();
    return page;
}

QWidget* NavigationStack::pushNamedAndRemoveUntil(const QString& name, const QVariant& arguments,
                                                  const RoutePredicate& keep)
{
    completeTransition();
    const RouteSettings settings{name, arguments};
    QWidget* page = adopt(build(settings));
    std::vector<QPointer<QWidget>> removed;
    // With home, list and detail on the stack and a predicate that matches home, detail and then
    // list are removed. The front of the removed list is detail, the former top, and that is the
    // page that shifts aside. A null predicate removes everything.
    while (!m_routes.empty() && !(keep && keep(m_routes.back().settings))) {
        removed.push_back(m_routes.back().widget);
        retire(m_routes.back().widget);
        m_routes.pop_back();
    }
    // If routes were removed, the one now on top was covered before and had its focus stored then.
    if (removed.empty())
        rememberFocus();
    QWidget* outgoing = removed.empty() ? topRoute() : removed.front().data();
    m_routes.push_back(Route{settings, page, false, {}});
    slideIn(page, outgoing, std::move(removed));
    emit routesChanged();
    return page;
}

QWidget* NavigationStack::pushDialog(std::unique_ptr<QWidget> content, bool barrierDismissible,
                                     const QString& name)
{
    completeTransition();
    // Noted before the move, since the RouteAware check concerns the content and not the barrier
    // around it.
    QWidget* contentWidget = content.get();
    std::unique_ptr<QWidget> barrier =
        std::make_unique<ModalBarrier>(std::move(content), barrierDismissible, nullptr);
    barrier->hide();
    barrier->setParent(this);
    barrier->setGeometry(rect());
    // If this throws, the unique_ptr still owns the barrier and deletes it together with the
    // content.
    if (auto* aware = dynamic_cast<RouteAware*>(contentWidget))
        aware->initState();
    auto* route = static_cast<ModalBarrier*>(barrier.release());

    rememberFocus();
    m_routes.push_back(Route{RouteSettings{name, {}}, route, true, {}});
    // The check keeps a late dismissal from popping some other route that is on top by then.
    connect(route, &ModalBarrier::dismissRequested, this, [this, route] {
        if (topRoute() == route)
            pop();
    });
    route->raise();
    // Dialogs don't slide: this shows the barrier at once and disables the routes below.
    updateRouteStates();
    emit routesChanged();
    return route;
}

bool NavigationStack::pop()
{
    completeTransition();
    if (m_routes.size() <= 1)
        return false;
    // A copy, because pop_back() destroys the element while its widget is still needed.
    const Route top = m_routes.back();
    retire(top.widget);
    m_routes.pop_back();
    if (top.dialog) {
        discard(top.widget);
        updateRouteStates();
    } else {
        // The page shifts back into place, even if a dialog lies between it and the popped route;
        // such a dialog stays where it is.
        slideOut(top.widget, currentPage());
    }
    emit routesChanged();
    return true;
}

bool NavigationStack::canPop() const
{
    return m_routes.size() > 1;
}

QStringList NavigationStack::routeNames() const
{
    QStringList names;
    for (const Route& route : m_routes)
        names << route.settings.name;
    return names;
}

int NavigationStack::routeCount() const
{
    return int(m_routes.size());
}

QWidget* NavigationStack::currentPage() const
{
    for (auto route = m_routes.rbegin(); route != m_routes.rend(); ++route) {
        if (!route->dialog)
            return route->widget;
    }
    return nullptr;
}

QWidget* NavigationStack::topRoute() const
{
    return m_routes.empty() ? nullptr : m_routes.back().widget.data();
}

QWidget* NavigationStack::routeOf(const QWidget* widget) const
{
    const int index = routeIndexOf(widget);
    return index < 0 ? nullptr : m_routes[size_t(index)].widget.data();
}

int NavigationStack::routeIndexOf(const QWidget* widget) const
{
    // Climbs to the direct child of this stack that holds the widget. A removed page that still
    // slides out is such a child too, but it is on no route and gives -1.
    while (widget && widget->parentWidget() != this)
        widget = widget->parentWidget();
    if (!widget)
        return -1;
    for (size_t i = 0; i < m_routes.size(); ++i) {
        if (m_routes[i].widget == widget)
            return int(i);
    }
    return -1;
}

void NavigationStack::setTransitionDuration(std::chrono::milliseconds duration)
{
    // Read when a slide starts, so a running one keeps its pace. Zero or less turns sliding off.
    m_duration = duration;
}

bool NavigationStack::isTransitionRunning() const
{
    // The callback is set only while a slide is under way, so it doubles as the running flag.
    return bool(m_transitionDone);
}

NavigationStack* NavigationStack::of(const QWidget* context)
{
    const QWidget* route = nullptr;
    // The last widget passed on the way up is the stack's direct child, the route. If it has
    // ended, the answer is nullptr and no outer stack is tried. For a context that is itself a
    // stack, no route is checked.
    for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
        if (auto* stack = qobject_cast<NavigationStack*>(const_cast<QWidget*>(widget)))
            return route && ContextLifetime::hasEnded(route) ? nullptr : stack;
        route = widget;
    }
    return nullptr;
}

NavigationStack* NavigationStack::rootOf(const QWidget* context)
{
    NavigationStack* root = nullptr;
    // Each search restarts at the stack's parent; from the stack itself, of() would return the
    // same one again.
    for (NavigationStack* stack = of(context); stack; stack = of(stack->parentWidget()))
        root = stack;
    return root;
}

void NavigationStack::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Hidden pages are resized as well, so they fit when they are revealed.
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        child->setGeometry(rect());
}

void NavigationStack::slideIn(QWidget* incoming, QWidget* outgoing,
                              std::vector<QPointer<QWidget>> removed)
{
    // Until the slide ends only the incoming page takes input; what it covers is hidden after.
    for (const Route& route : m_routes) {
        if (route.widget && route.widget != incoming)
            route.widget->setEnabled(false);
    }
    for (const QPointer<QWidget>& widget : removed) {
        if (widget)
            widget->setEnabled(false);
    }
    incoming->setEnabled(true);
    incoming->setGeometry(rect());
    incoming->raise();
    incoming->show();

    // With nothing to slide over, the first page appears in place without animation.
    const bool first = !outgoing;
    const QPointer<QWidget> in(incoming);
    // A dialog being covered is left in place; only a page shifts aside.
    const QPointer<QWidget> out(qobject_cast<ModalBarrier*>(outgoing) ? nullptr : outgoing);
    const int w = width();
    // With a width of 900, the incoming page goes from x 900 through 450 to 0 as t runs from 0
    // through 0.5 to 1, while the outgoing one goes from 0 through -150 to -300.
    auto step = [in, out, w](double t) {
        if (in)
            in->move(qRound((1.0 - t) * w), 0);
        if (out)
            out->move(qRound(-t * w / 3.0), 0);
    };
    // The guarded pointers allow for pages that are deleted during the slide. A covered page
    // returns to x 0 because it stays alive underneath.
    auto done = [this, out, removed = std::move(removed)] {
        if (out)
            out->move(0, 0);
        for (const QPointer<QWidget>& widget : removed)
            discard(widget);
        updateRouteStates();
    };
    if (first) {
        step(1.0);
        done();
        return;
    }
    animate(std::move(step), std::move(done));
}

void NavigationStack::slideOut(QWidget* outgoing, QWidget* revealed)
{
    const QPointer<QWidget> out(outgoing);
    const QPointer<QWidget> back(revealed);
    // Comes first so that the revealed page is visible and takes input and focus during the slide.
    // The outgoing one has left the vector and is disabled separately below.
    updateRouteStates();
    if (out) {
        out->setEnabled(false);
        out->raise();
    }
    const int w = width();
    // With a width of 900, the outgoing page moves from 0 to 900 and the revealed one from -300 to
    // 0, the mirror image of slideIn().
    auto step = [out, back, w](double t) {
        if (out)
            out->move(qRound(t * w), 0);
        if (back)
            back->move(qRound(-(1.0 - t) * w / 3.0), 0);
    };
    auto done = [out, back] {
        if (back)
            back->move(0, 0);
        discard(out);
    };
    animate(std::move(step), std::move(done));
}

void NavigationStack::animate(std::function<void(double)> step, std::function<void()> done)
{
    // Without a duration or a visible stack, the end state is reached before this call returns.
    if (m_duration.count() <= 0 || !isVisible()) {
        step(1.0);
        done();
        return;
    }
    // The incoming page was shown at x 0, so it is moved to its starting point before the event
    // loop can paint it.
    step(0.0);
    m_transitionStep = std::move(step);
    m_transitionDone = std::move(done);
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(m_duration.count()));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_transitionStep)
            m_transitionStep(value.toDouble());
    });
    connect(animation, &QVariantAnimation::finished, this, &NavigationStack::completeTransition);
    m_transition = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void NavigationStack::completeTransition()
{
    // A new operation, or the animation's end, settles the running slide at its end state.
    if (!m_transitionDone)
        return;
    // Both are taken out before they run, so a nested call finds no slide and returns, and done()
    // runs once per slide.
    auto step = std::exchange(m_transitionStep, {});
    auto done = std::exchange(m_transitionDone, {});
    if (m_transition)
        m_transition->stop();
    // Needed when the slide is cut short, as its last step may have left the pages halfway.
    step(1.0);
    done();
}

void NavigationStack::updateRouteStates()
{
    // Visible: the top route and, through dialogs, down to the first page. Only the top route
    // takes input, so a dialog is modal for everything below it.
    bool covered = false;
    // For page A, page B and a dialog on top, the dialog is visible and enabled, B visible but
    // disabled, and A hidden. The index is tested before it is decremented, so an empty vector is
    // skipped.
    for (size_t i = m_routes.size(); i-- > 0;) {
        Route& route = m_routes[i];
        if (!route.widget)
            continue;
        const bool top = i + 1 == m_routes.size();
        route.widget->setEnabled(top);
        route.widget->setVisible(!covered);
        if (!route.dialog)
            covered = true;
    }
    if (m_routes.empty() || !m_routes.back().widget)
        return;
    Route& top = m_routes.back();
    // Focus goes back to where it was when the route was covered. A dialog without such a widget
    // takes the focus itself, so that keys arrive at its barrier; a page leaves the focus alone.
    if (top.lastFocus && top.lastFocus->isEnabled())
        top.lastFocus->setFocus();
    else if (top.dialog)
        top.widget->setFocus();
    top.lastFocus = nullptr;
}

void NavigationStack::rememberFocus()
{
    if (m_routes.empty() || !m_routes.back().widget)
        return;
    // A focus widget outside the top route is ignored, so it can't be restored to the wrong route
    // later.
    QWidget* focus = window()->focusWidget();
    if (focus && routeOf(focus) == m_routes.back().widget)
        m_routes.back().lastFocus = focus;
}

void NavigationStack::retire(QWidget* route)
{
    // The route may still slide out for a while: from now on it is gone for everything bound
    // to it, so a late answer can neither navigate nor show anything on its behalf.
    ContextLifetime::end(route);
}

void NavigationStack::discard(QWidget* widget)
{
    // Later, not now: the route may be removed from inside one of its own event handlers.
    if (!widget)
        return;
    // Deletion waits for the event loop, so the widget is taken off the screen now.
    widget->hide();
    widget->deleteLater();
}
