/*
 * Drives a NavigationStack through pushes, replacements, clear-to, dialogs and pops, and checks
 * after each step what the stack reports and what the user could see or reach. Each test builds
 * its own stack, so no routes carry over from one to the next. Leaving the route list and being
 * destroyed are separate events: names are compared at once, while destruction is awaited through
 * a QPointer that turns null. Tests that depend on pixels or keyboard focus first wait until the
 * window is exposed or active, since neither can be relied on before.
 */
#include "support/ui_test_root.h"

#include "platform/async/future_binding.h"
#include "platform/errors/state_error.h"
#include "platform/errors/type_error.h"
#include "platform/navigation/modal_barrier.h"
#include "platform/navigation/navigation_key.h"
#include "platform/navigation/route_aware.h"
#include "platform/widgets/icon_button.h"
#include "platform/widgets/title_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// Takes the route holding the bound context off the stack.
using Removal = std::function<void(NavigationStack&)>;
// QTest keeps data columns by meta-type, so the alias is declared here, at global scope and before
// removedRouteDropsLateOutcomes_data() adds a column of it.
Q_DECLARE_METATYPE(Removal)

namespace {

// Records what it could see of the widget tree when the stack called initState().
class AwarePage : public QWidget, public RouteAware {
public:
    // The lookup comes before the throw, so a failing page fails inside the hook, after it was
    // built, and not inside the page builder.
    void initState() override
    {
        stackAtInit = NavigationStack::of(this);
        if (fail)
            throw StateError("initState failed");
    }
    NavigationStack* stackAtInit = nullptr;
    bool fail = false;
};

// Gives the expected routes the same type as routeNames(), because QCOMPARE does not compare a
// QStringList with a braced list of literals.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* name : list)
        result << QString::fromLatin1(name);
    return result;
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which then runs once per
// row with its own window and stack.
class TestNavigationStack : public QObject {
    Q_OBJECT

private slots:
    void pushReplaceAndPop();
    void clearToRemovesEveryRouteIncludingDialogs();
    void clearToKeepsRoutesFromThePredicate();
    void failedPushLeavesTheStackUnchanged_data();
    void failedPushLeavesTheStackUnchanged();
    void initStateSeesTheStackAndMayFail();
    void coveredPageKeepsItsState();
    void dialogIsModalAndNotDismissedByTheBarrier();
    void dismissibleDialogClosesOnBarrierClick();
    void titleBarAndDialogCardCastShadows();
    void pagesSlideInFromTheRightAndOutToTheRight();
    void removedRoutesLeaveTheStackAtOnce();
    void removedRouteDropsLateOutcomes_data();
    void removedRouteDropsLateOutcomes();
    void backControlFollowsTheStack();
    void escapeAndAltLeftGoBack();
    void keyAndLookups();
};

void TestNavigationStack::pushReplaceAndPop()
{
    UiTestRoot root;
    QSignalSpy changed(root.stack, &NavigationStack::routesChanged);
    root.stack->pushNamed(QStringLiteral("a"));
    QWidget* b = root.stack->pushNamed(QStringLiteral("b"), QStringLiteral("arg"));
    QCOMPARE(root.stack->routeNames(), names({"a", "b"}));
    QCOMPARE(root.stack->currentPage(), b);

    root.stack->pushReplacementNamed(QStringLiteral("c"));
    QCOMPARE(root.stack->routeNames(), names({"a", "c"}));
    QCOMPARE(root.stack->routeCount(), 2);

    QVERIFY(root.stack->canPop());
    // Takes "c" off and leaves only "a", the state in which the next pop has to be refused.
    QVERIFY(root.stack->pop());
    QCOMPARE(root.stack->routeNames(), names({"a"}));
    // The last route stays: a desktop window is never left without a page.
    QVERIFY(!root.stack->canPop());
    QVERIFY(!root.stack->pop());
    QCOMPARE(root.stack->routeNames(), names({"a"}));
    // Four signals for five calls: push "a", push "b", replace and the first pop. The replacement
    // counts once although it removes and adds a route, and the refused pop emits nothing.
    QCOMPARE(changed.count(), 4);
}

void TestNavigationStack::clearToRemovesEveryRouteIncludingDialogs()
{
    UiTestRoot root;
    root.show();
    // QPointer turns null when its widget is destroyed, which lets the end of the test watch three
    // widgets it does not own.
    QPointer<QWidget> a = root.stack->pushNamed(QStringLiteral("a"));
    QPointer<QWidget> b = root.stack->pushNamed(QStringLiteral("b"));
    // The false makes the dialog one that the barrier does not dismiss; its name joins the route
    // list like that of a page.
    QPointer<QWidget> dialog = root.stack->pushDialog(
        std::make_unique<QLabel>(QStringLiteral("busy")), false, QStringLiteral("dlg"));
    QCOMPARE(root.stack->routeNames(), names({"a", "b", "dlg"}));

    QWidget* login = root.stack->pushNamedAndRemoveUntil(QStringLiteral("login"), {},
                                                         NavigationStack::removeAll());
    QCOMPARE(root.stack->routeNames(), names({"login"}));
    QCOMPARE(root.stack->routeCount(), 1);
    QCOMPARE(root.stack->currentPage(), login);
    QVERIFY(login->isVisible() && login->isEnabled());
    // The routes are gone from the list at once, but their widgets may be destroyed only when the
    // event loop runs, hence the retry.
    QTRY_VERIFY(!a && !b && !dialog);
}

void TestNavigationStack::clearToKeepsRoutesFromThePredicate()
{
    UiTestRoot root;
    root.stack->pushNamed(QStringLiteral("a"));
    root.stack->pushNamed(QStringLiteral("b"));
    root.stack->pushNamed(QStringLiteral("c"));
    // The predicate names the route to stop at, and that route stays: "c" and "b" do not match and
    // go, "a" matches and is kept, and "Home" lands on top of it.
    root.stack->pushNamedAndRemoveUntil(QStringLiteral("Home"), {}, [](const RouteSettings& s) {
        return s.name == QStringLiteral("a");
    });
    QCOMPARE(root.stack->routeNames(), names({"a", "Home"}));
}

void TestNavigationStack::failedPushLeavesTheStackUnchanged_data()
{
    QTest::addColumn<int>("operation"); // 0 push, 1 replace, 2 clear-to
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<bool>("typeError");

    QTest::newRow("unknown name") << 0 << "nowhere" << QVariant() << false;
    // The route is spelled "Home" in the tests that open it, so this row fails only if names are
    // compared with regard to case.
    QTest::newRow("name matching only without case") << 0 << "home" << QVariant() << false;
    QTest::newRow("name matching only without case, clear-to")
        << 2 << "LOGIN" << QVariant() << false;
    // QVariant itself could turn 42 into the text "42", so the TypeError shows that the argument's
    // type is checked and not converted.
    QTest::newRow("number where text is required") << 0 << "typed" << QVariant(42) << true;
    // An empty QVariant counts as an argument of the wrong type, not as an unknown route, so
    // TypeError and not StateError is expected.
    QTest::newRow("missing argument, replace") << 1 << "typed" << QVariant() << true;
    QTest::newRow("wrong argument, clear-to") << 2 << "typed" << QVariant(1.5) << true;
}

void TestNavigationStack::failedPushLeavesTheStackUnchanged()
{
    QFETCH(int, operation);
    QFETCH(QString, name);
    QFETCH(QVariant, argument);
    QFETCH(bool, typeError);

    UiTestRoot root;
    root.show();
    QWidget* a = root.stack->pushNamed(QStringLiteral("a"));
    QWidget* b = root.stack->pushNamed(QStringLiteral("b"));
    root.stack->pushDialog(std::make_unique<QLabel>(), false, QStringLiteral("dlg"));
    // findChildren() searches the whole subtree, so a half-built page left behind anywhere under
    // the stack would raise this number.
    const int childrenBefore = root.stack->findChildren<QWidget*>().size();
    // Created after the three pushes that set up the stack, so the count of zero below speaks of
    // the failed attempt alone.
    QSignalSpy changed(root.stack, &NavigationStack::routesChanged);

    // Wraps the three operations in one callable, so that the exception macros below can run
    // whichever one the row selects.
    auto attempt = [&] {
        switch (operation) {
        case 0:
            root.stack->pushNamed(name, argument);
            break;
        case 1:
            root.stack->pushReplacementNamed(name, argument);
            break;
        default:
            root.stack->pushNamedAndRemoveUntil(name, argument, NavigationStack::removeAll());
        }
    };
    if (typeError)
        QVERIFY_THROWS_EXCEPTION(TypeError, attempt());
    else
        QVERIFY_THROWS_EXCEPTION(StateError, attempt());

    QCOMPARE(root.stack->routeNames(), names({"a", "b", "dlg"}));
    // The page is still "b" although the dialog lies on top: currentPage() looks past dialogs,
    // while routeNames() lists them.
    QCOMPARE(root.stack->currentPage(), b);
    QCOMPARE(root.stack->findChildren<QWidget*>().size(), childrenBefore);
    QVERIFY(b->isVisible() && !a->isVisible());
    QCOMPARE(changed.count(), 0);

    // The same name with the right argument opens the page.
    if (typeError) {
        // A plain push is used here whatever operation the row tried. It shows that the route
        // exists and that the argument alone was the cause of the failure.
        root.stack->pushNamed(name, QStringLiteral("7"));
        QCOMPARE(root.stack->routeNames().last(), QStringLiteral("typed"));
    }
}

void TestNavigationStack::initStateSeesTheStackAndMayFail()
{
    // The builder captures this by reference, so changing it between pushes decides whether the
    // next page fails.
    bool fail = false;
    QPointer<AwarePage> built;
    NavigationStack stack([&](const RouteSettings&) {
        auto page = std::make_unique<AwarePage>();
        page->fail = fail;
        // Watches the page without owning it. Ownership leaves with the returned pointer, so the
        // stack has to destroy the page if initState() throws.
        built = page.get();
        return page;
    });
    stack.pushNamed(QStringLiteral("first"));
    // The lookup made inside initState() already found this stack, so a page may use
    // NavigationStack::of(this) from that hook on.
    QCOMPARE(built->stackAtInit, &stack);

    fail = true;
    QVERIFY_THROWS_EXCEPTION(StateError, stack.pushNamed(QStringLiteral("second")));
    QVERIFY(!built); // the failed page is gone
    QCOMPARE(stack.routeNames(), names({"first"}));
}

void TestNavigationStack::coveredPageKeepsItsState()
{
    UiTestRoot root;
    root.show();
    // The cast is unchecked: it relies on the root's page builder making a TestPage for this name.
    auto* a = static_cast<TestPage*>(root.stack->pushNamed(QStringLiteral("a")));
    QTest::keyClicks(a->input(), QStringLiteral("typed on a"));

    root.stack->pushNamed(QStringLiteral("b"));
    QVERIFY(!a->isVisible());
    root.stack->pop();

    // Comparing pointers shows that the very same widget came back. A page rebuilt under the same
    // name would have lost the typed text.
    QCOMPARE(root.stack->currentPage(), a);
    QVERIFY(a->isVisible() && a->isEnabled());
    QCOMPARE(a->input()->text(), QStringLiteral("typed on a"));
}

void TestNavigationStack::dialogIsModalAndNotDismissedByTheBarrier()
{
    UiTestRoot root;
    root.show();
    root.activateWindow();
    // A widget reports hasFocus() only while its window is active, so without this wait the focus
    // checks would fail for the wrong reason.
    QVERIFY(QTest::qWaitForWindowActive(&root));
    auto* page = static_cast<TestPage*>(root.stack->pushNamed(QStringLiteral("a")));
    page->input()->setFocus();
    QTRY_VERIFY(page->input()->hasFocus());
    // pushDialog() returns the barrier and not the label passed in; the cast gives null if that
    // ever changes, which the next check catches.
    auto* barrier = qobject_cast<ModalBarrier*>(root.stack->pushDialog(
        std::make_unique<QLabel>(QStringLiteral("wait")), false, QStringLiteral("dlg")));
    QVERIFY(barrier);
    QCOMPARE(barrier->geometry(), root.stack->rect());
    QVERIFY(page->isVisible());  // still seen under the scrim
    QVERIFY(!page->isEnabled()); // but out of reach
    QVERIFY(!page->input()->hasFocus());

    // A click on the scrim, and on the spot where the page's input lies, changes nothing; nor
    // do keys typed into the window, which go wherever the focus is now.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(barrier, Qt::LeftButton, {}, page->input()->geometry().center());
    QVERIFY(!page->input()->hasFocus());
    for (const char key : {'x', 'y', 'z'})
        QTest::keyClick(root.windowHandle(), key);
    // Escape takes a page off in escapeAndAltLeftGoBack(), but it must leave this dialog open.
    QTest::keyClick(root.windowHandle(), Qt::Key_Escape);
    QCOMPARE(root.stack->routeNames(), names({"a", "dlg"}));
    QCOMPARE(page->input()->text(), QString());

    QVERIFY(root.stack->pop());
    QCOMPARE(root.stack->routeNames(), names({"a"}));
    QVERIFY(page->isEnabled());
    // The test does not call setFocus() again: closing the dialog has to give the focus back to
    // the input that held it before.
    QTRY_VERIFY(page->input()->hasFocus());
    // Now typing reaches the input: the keys above were really kept from it.
    QTest::keyClick(root.windowHandle(), 'x');
    QCOMPARE(page->input()->text(), QStringLiteral("x"));
}

void TestNavigationStack::dismissibleDialogClosesOnBarrierClick()
{
    UiTestRoot root;
    root.show();
    root.stack->pushNamed(QStringLiteral("a"));
    auto* barrier = qobject_cast<ModalBarrier*>(root.stack->pushDialog(
        std::make_unique<QLabel>(QStringLiteral("info")), true, QStringLiteral("dlg")));
    // The click is sent to the barrier widget itself, even over the card, so the barrier has to
    // tell card from scrim by position.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, barrier->card()->geometry().center());
    QCOMPARE(root.stack->routeCount(), 2); // a click on the card is not one on the barrier
    // This point near the corner lies outside the card, so it counts as a click on the scrim and
    // closes the dialog.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(root.stack->routeNames(), names({"a"}));
}

void TestNavigationStack::titleBarAndDialogCardCastShadows()
{
    UiTestRoot root;
    root.resize(640, 480);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // What the window shows as last flushed, not painted afresh as grab() would: a shadow left
    // behind where nothing repainted it shows here.
    const auto grayAt = [&root](QPoint point) {
        // qGray() runs from 0 for black to 255 for white, so in the comparisons below the shaded
        // point is the one with the smaller value.
        return qGray(root.screen()->grabWindow(root.winId()).toImage().pixel(point));
    };
    auto* page = static_cast<TestPage*>(root.stack->pushNamed(QStringLiteral("a")));
    const auto inPage = [&](int x, int y) { return page->mapTo(&root, QPoint(x, y)); };
    const int barBottom = page->titleBar()->geometry().bottom();
    // Both points lie in the same column of the page, one just under the title bar and one near
    // the bottom edge, so the bar's shadow makes the difference. The retry gives the window time
    // to flush.
    QTRY_VERIFY(grayAt(inPage(page->width() / 2, barBottom + 2)) <
                grayAt(inPage(page->width() / 2, page->height() - 3)));

    // The raw pointer is kept because the dialog takes ownership below, while the text still has
    // to be changed later to shrink the card.
    auto* label = new QLabel(QStringLiteral("A dialog\n\n\n\n\n\n\nof many lines"));
    auto* barrier = qobject_cast<ModalBarrier*>(
        root.stack->pushDialog(std::unique_ptr<QWidget>(label), false, QStringLiteral("dlg")));
    QVERIFY(barrier);
    QWidget* card = barrier->card();
    // Below the card, and on the same row at the scrim's left edge, over the same page.
    const auto belowCard = [&] {
        // Worked out anew on each call, because the card's geometry changes once the label gets
        // shorter.
        return barrier->mapTo(&root,
                              QPoint(card->geometry().center().x(), card->geometry().bottom() + 8));
    };
    const auto scrimBeside = [&](QPoint point) {
        // Keeps the row and moves to 2 pixels inside the scrim's left edge, where the card's
        // shadow does not reach.
        return QPoint(barrier->mapTo(&root, QPoint(2, 0)).x(), point.y());
    };
    // A fixed copy of the point under the tall card; it does not follow the card when that
    // shrinks.
    const QPoint tallShadow = belowCard();
    QTRY_VERIFY(grayAt(tallShadow) < grayAt(scrimBeside(tallShadow)));

    // The card shrinks: its shadow goes with it and none is left where it lay.
    label->setText(QStringLiteral("A dialog"));
    // The new sample point must lie more than 40 pixels above the old one. With the old one at y
    // 320 it has to be below 280, so the small card's own shadow cannot darken the old spot and
    // spoil the last comparison.
    QTRY_VERIFY(card->geometry().bottom() + 8 < tallShadow.y() - 40);
    QTRY_VERIFY(grayAt(belowCard()) < grayAt(scrimBeside(belowCard())));
    // Equal and not merely lighter: any remainder of the old shadow would leave this point darker
    // than the scrim beside it.
    QTRY_COMPARE(grayAt(tallShadow), grayAt(scrimBeside(tallShadow)));
}

void TestNavigationStack::pagesSlideInFromTheRightAndOutToTheRight()
{
    UiTestRoot root;
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // Long enough for the checks right after a push to find the slide running, short enough to
    // wait for its end.
    root.stack->setTransitionDuration(std::chrono::milliseconds(150));
    QWidget* a = root.stack->pushNamed(QStringLiteral("a"));
    QCOMPARE(a->pos(), QPoint(0, 0)); // the first page does not slide

    QPointer<QWidget> b = root.stack->pushNamed(QStringLiteral("b"));
    QVERIFY(root.stack->isTransitionRunning());
    // The page is already placed to the right when pushNamed() returns; it does not show at its
    // final position first.
    QVERIFY(b->x() > 0);
    QVERIFY(a->isVisible()); // the covered page stays in sight while b slides over it
    QTRY_VERIFY(!root.stack->isTransitionRunning());
    QCOMPARE(b->pos(), QPoint(0, 0));
    QVERIFY(!a->isVisible());

    root.stack->pop();
    QVERIFY(a->isVisible());
    // Tests b before using it, as the page is destroyed at the end of its slide. It has to be
    // caught on its way out, before the next line waits for it to go.
    QTRY_VERIFY(b && b->x() > 0);
    QTRY_VERIFY(!b);
    QCOMPARE(a->pos(), QPoint(0, 0));

    // A new operation during a slide settles it first.
    root.stack->pushNamed(QStringLiteral("b"));
    root.stack->pushNamed(QStringLiteral("c"));
    QCOMPARE(root.stack->routeNames(), names({"a", "b", "c"}));
    QTRY_VERIFY(!root.stack->isTransitionRunning());
    QCOMPARE(root.stack->currentPage()->pos(), QPoint(0, 0));
}

// A late answer for a page that is still sliding out must not navigate on its behalf.
void TestNavigationStack::removedRoutesLeaveTheStackAtOnce()
{
    UiTestRoot root;
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    root.stack->pushNamed(QStringLiteral("a"));
    // Set after the first page, which does not slide. Ten seconds keep the later slides running
    // while the lookups below are made.
    root.stack->setTransitionDuration(std::chrono::seconds(10));
    QPointer<QWidget> b = root.stack->pushNamed(QStringLiteral("b"));
    QPointer<QWidget> dialog = root.stack->pushDialog(
        std::make_unique<QLabel>(QStringLiteral("busy")), false, QStringLiteral("dlg"));
    // The starting point for the checks below: before the removal, a widget deep inside the page
    // does find the stack.
    QCOMPARE(NavigationStack::of(b->findChild<QLineEdit*>()), root.stack);

    QWidget* login = root.stack->pushNamedAndRemoveUntil(QStringLiteral("login"), {},
                                                         NavigationStack::removeAll());
    QVERIFY(root.stack->isTransitionRunning());
    QVERIFY(b && b->isVisible()); // still on screen, sliding away
    // The page is still visible, yet the lookup fails: of() depends on whether the route is still
    // on the stack, not on whether its widget still exists.
    QCOMPARE(NavigationStack::of(b), nullptr);
    QCOMPARE(NavigationStack::of(b->findChild<QLineEdit*>()), nullptr);
    QCOMPARE(NavigationStack::of(login), root.stack);
    QCOMPARE(NavigationStack::of(root.stack), root.stack);

    QWidget* c = root.stack->pushNamed(QStringLiteral("c"));
    QVERIFY(root.stack->pop());
    // c is a plain pointer; the long slide keeps the popped page alive for this lookup.
    QCOMPARE(NavigationStack::of(c), nullptr);
    QVERIFY(root.stack->pushReplacementNamed(QStringLiteral("Home")));
    QCOMPARE(NavigationStack::of(login), nullptr);
    QCOMPARE(root.stack->routeNames(), names({"Home"}));
    root.stack->setTransitionDuration(std::chrono::milliseconds(0));
    QTRY_VERIFY(!b && !dialog);
}

void TestNavigationStack::removedRouteDropsLateOutcomes_data()
{
    QTest::addColumn<bool>("inDialog"); // else on page "b", above page "a"
    QTest::addColumn<Removal>("remove");

    // The column holds Removal, and a bare lambda has a type of its own, so each one is wrapped
    // explicitly.
    QTest::newRow("popped") << false << Removal([](NavigationStack& stack) { stack.pop(); });
    QTest::newRow("replaced") << false << Removal([](NavigationStack& stack) {
        stack.pushReplacementNamed(QStringLiteral("c"));
    });
    QTest::newRow("cleared") << false << Removal([](NavigationStack& stack) {
        stack.pushNamedAndRemoveUntil(QStringLiteral("login"), {}, NavigationStack::removeAll());
    });
    QTest::newRow("dialog closed") << true << Removal([](NavigationStack& stack) { stack.pop(); });
}

// An answer that reaches a page still sliding out after its removal is dropped by the binding:
// the page can neither navigate nor show anything for it.
void TestNavigationStack::removedRouteDropsLateOutcomes()
{
    QFETCH(bool, inDialog);
    QFETCH(Removal, remove);
    UiTestRoot root;
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    root.stack->pushNamed(QStringLiteral("a"));
    QPointer<QWidget> route =
        inDialog ? root.stack->pushDialog(std::make_unique<TestPage>(QStringLiteral("content")),
                                          false, QStringLiteral("dlg"))
                 : root.stack->pushNamed(QStringLiteral("b"));
    // The context is a widget inside the route and not the route itself, so the binding has to
    // notice that something around its context was removed.
    QWidget* context = route->findChild<QLineEdit*>();
    QPromise<int> late;
    QPromise<int> forRoot;
    // Both are started before they are bound and finish only after the removal, so the outcomes
    // arrive late in every row.
    for (QPromise<int>* promise : {&late, &forRoot})
        promise->start();
    int lateCalls = 0;
    bool rootDelivered = false;
    // Both callbacks raise the same counter, so the zero below rules out either kind of outcome.
    FutureBinding::whenDone(
        late.future(), context, [&](int) { ++lateCalls; }, [&] { ++lateCalls; });
    // Bound to the window, which stays. It proves that outcomes are still delivered, so a zero
    // count for the other is not just a lack of delivery.
    FutureBinding::whenDone(
        forRoot.future(), &root, [&](int) { rootDelivered = true; }, [] {});

    // Long enough that the removed page is certainly still sliding when the answers arrive.
    root.stack->setTransitionDuration(std::chrono::seconds(10));
    remove(*root.stack);
    // The order matters: the late promise finishes first. The other way round, rootDelivered could
    // turn true before the late outcome had its turn.
    for (QPromise<int>* promise : {&late, &forRoot}) {
        promise->addResult(1);
        promise->finish();
    }
    QTRY_VERIFY(rootDelivered); // delivered after the late one, which was bound first
    QCOMPARE(lateCalls, 0);
    // For pages, the route must still exist and be sliding. Otherwise the callbacks could have
    // been dropped merely because their context was destroyed. Dialog rows are exempt from this.
    QVERIFY(inDialog || (route && root.stack->isTransitionRunning()));

    root.stack->setTransitionDuration(std::chrono::milliseconds(0));
    root.stack->pushNamed(QStringLiteral("c")); // settles the slide
    QTRY_VERIFY(!route);
}

void TestNavigationStack::backControlFollowsTheStack()
{
    UiTestRoot root;
    root.show();
    auto* a = static_cast<TestPage*>(root.stack->pushNamed(QStringLiteral("a")));
    QVERIFY(!a->isBackVisible());
    auto* b = static_cast<TestPage*>(root.stack->pushNamed(QStringLiteral("b")));
    QVERIFY(b->isBackVisible());

    // Goes through the real button, which shows that the visible control is also connected to the
    // stack.
    QTest::mouseClick(b->titleBar()->backButton(), Qt::LeftButton);
    QCOMPARE(root.stack->routeNames(), names({"a"}));

    auto* c = static_cast<TestPage*>(root.stack->pushNamed(QStringLiteral("c")));
    // Switches the control off by hand although "a" lies below, so a page can hide it where the
    // stack would allow going back.
    c->setImplyBack(false);
    QVERIFY(!c->isBackVisible());
    // A page that replaced the only route has nothing to go back to.
    auto* home = static_cast<TestPage*>(root.stack->pushNamedAndRemoveUntil(
        QStringLiteral("Home"), {}, NavigationStack::removeAll()));
    QVERIFY(!home->isBackVisible());
}

void TestNavigationStack::escapeAndAltLeftGoBack()
{
    UiTestRoot root;
    root.show();
    root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&root));
    root.stack->pushNamed(QStringLiteral("a"));
    auto* b = static_cast<TestPage*>(root.stack->pushNamed(QStringLiteral("b")));
    b->input()->setFocus();
    // Sent to the focused line edit and not to the page, so the shortcut has to work while the
    // user is in a text field.
    QTest::keyClick(b->input(), Qt::Key_Escape);
    QCOMPARE(root.stack->routeNames(), names({"a"}));

    auto* c = static_cast<TestPage*>(root.stack->pushNamed(QStringLiteral("c")));
    QTest::keyClick(c, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(root.stack->routeNames(), names({"a"}));

    // The bottom page has no back control, so Escape does nothing there.
    QTest::keyClick(root.stack->currentPage(), Qt::Key_Escape);
    QCOMPARE(root.stack->routeNames(), names({"a"}));
}

void TestNavigationStack::keyAndLookups()
{
    // Declared outside the block so that it outlives the stack and can be asked again once the
    // stack is gone.
    NavigationKey key;
    QCOMPARE(key.currentState(), nullptr);
    QCOMPARE(key.currentContext(), nullptr);
    {
        UiTestRoot root(&key);
        QCOMPARE(key.currentState(), root.stack);
        QWidget* page = root.stack->pushNamed(QStringLiteral("a"));
        QCOMPARE(NavigationStack::of(key.currentContext()), root.stack);
        QCOMPARE(NavigationStack::of(page->findChild<QLineEdit*>()), root.stack);
        QCOMPARE(MessengerHost::of(key.currentContext()), root.host);

        // A stack nested in a page: of() finds the inner one, rootOf() the outer one.
        auto* inner = new NavigationStack(&UiTestRoot::generate, nullptr, page);
        QWidget* innerPage = inner->pushNamed(QStringLiteral("b"));
        QCOMPARE(NavigationStack::of(innerPage), inner);
        QCOMPARE(NavigationStack::rootOf(innerPage), root.stack);
        // routeOf() climbs past the inner stack and returns the outer stack's own page that
        // contains the widget.
        QCOMPARE(root.stack->routeOf(innerPage), page);
    }
    // The root was destroyed with the block, so the key has to report null and not a dangling
    // pointer.
    QCOMPARE(key.currentState(), nullptr);
    QCOMPARE(NavigationStack::of(nullptr), nullptr);
}

QTEST_MAIN(TestNavigationStack)
#include "tst_navigation_stack.moc"
