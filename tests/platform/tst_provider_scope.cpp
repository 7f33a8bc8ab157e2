/*
 * Checks how a ProviderScope hands out objects by type from registered factories. A lookup starts
 * at a context widget and climbs to the nearest scope that provides the type; that scope creates
 * the object on first request and then keeps it. The scopes are children of a local root widget,
 * so they and their objects end with it.
 */
#include "platform/errors/state_error.h"
#include "platform/state/change_notifier.h"
#include "platform/state/provider_scope.h"

#include <QTest>

#include <memory>
#include <vector>

namespace {

class CounterModel : public ChangeNotifier {
public:
    int value = 0;
};

// Not a ChangeNotifier, so it shows that a scope also holds plain types. The destructor writes to
// a log it does not own, which therefore has to outlive the scope.
struct PlainState {
    explicit PlainState(std::vector<QString>* log) : log(log) {}
    ~PlainState() { log->push_back(QStringLiteral("plain gone")); }
    std::vector<QString>* log;
};

struct NeverProvided {};

} // namespace

class TestProviderScope : public QObject {
    Q_OBJECT

private slots:
    void createsLazilyOnceAndFromNestedWidgets();
    void lookupWithoutScopeOrFactoryNamesTheType();
    void watchFollowsNotificationsWhileTheContextLives();
    void nearestScopeProvidingTheTypeWins();
    void objectsLiveAsLongAsTheScope();
};

void TestProviderScope::createsLazilyOnceAndFromNestedWidgets()
{
    QWidget root;
    auto* scope = new ProviderScope(&root);
    int created = 0;
    scope->addFactory<CounterModel>([&] {
        ++created;
        return std::make_unique<CounterModel>();
    });
    // Registering a factory does not run it; the first lookup below does.
    QVERIFY(!scope->isCreated<CounterModel>());

    auto* page = new QWidget(&root);
    // Two levels under the page, so the lookup has to climb several parents to reach the scope.
    auto* deep = new QWidget(new QWidget(page));
    QCOMPARE(ProviderScope::of(deep), scope);
    CounterModel& first = ProviderScope::read<CounterModel>(deep);
    CounterModel& second = ProviderScope::read<CounterModel>(page);
    QCOMPARE(&first, &second);
    QCOMPARE(&scope->get<CounterModel>(), &first);
    QCOMPARE(created, 1);
    QVERIFY(scope->isCreated<CounterModel>());
}

void TestProviderScope::lookupWithoutScopeOrFactoryNamesTheType()
{
    QWidget orphan;
    try {
        ProviderScope::read<CounterModel>(&orphan);
        // Reached only if the lookup returned without throwing.
        QFAIL("expected StateError");
    } catch (const StateError& error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("CounterModel")),
                 error.what());
    }

    QWidget root;
    auto* scope = new ProviderScope(&root);
    scope->addFactory<CounterModel>([] { return std::make_unique<CounterModel>(); });
    // Here a scope exists but has no factory for the type, which fails with the same error as
    // having no scope.
    QVERIFY_THROWS_EXCEPTION(StateError, ProviderScope::read<NeverProvided>(&root));
    QVERIFY_THROWS_EXCEPTION(StateError, scope->addFactory<CounterModel>(
                                             [] { return std::make_unique<CounterModel>(); }));
}

void TestProviderScope::watchFollowsNotificationsWhileTheContextLives()
{
    QWidget root;
    auto* scope = new ProviderScope(&root);
    scope->addFactory<CounterModel>([] { return std::make_unique<CounterModel>(); });
    auto* body = new QWidget(&root);
    int rebuilds = 0;
    // The callback is tied to the life of body, while the model belongs to the scope and stays
    // valid after body is deleted.
    CounterModel& model = ProviderScope::watch<CounterModel>(body, [&] { ++rebuilds; });
    model.notifyListeners();
    QCOMPARE(rebuilds, 1);

    delete body;
    model.notifyListeners();
    QCOMPARE(rebuilds, 1);
}

void TestProviderScope::nearestScopeProvidingTheTypeWins()
{
    // Declared before root, so it is destroyed after it: PlainState still appends to it while the
    // scope is torn down.
    std::vector<QString> log;
    QWidget root;
    auto* outer = new ProviderScope(&root);
    outer->addFactory<CounterModel>([] { return std::make_unique<CounterModel>(); });
    outer->addFactory<PlainState>([&] { return std::make_unique<PlainState>(&log); });
    auto* section = new QWidget(&root);
    auto* inner = new ProviderScope(section);
    inner->addFactory<CounterModel>([] { return std::make_unique<CounterModel>(); });

    QCOMPARE(&ProviderScope::read<CounterModel>(section), &inner->get<CounterModel>());
    QCOMPARE(&ProviderScope::read<CounterModel>(&root), &outer->get<CounterModel>());
    // A type the inner scope lacks comes from further up.
    QCOMPARE(&ProviderScope::read<PlainState>(section), &outer->get<PlainState>());
}

void TestProviderScope::objectsLiveAsLongAsTheScope()
{
    std::vector<QString> log;
    {
        QWidget root;
        auto* scope = new ProviderScope(&root);
        scope->addFactory<PlainState>([&] { return std::make_unique<PlainState>(&log); });
        // Needed because creation is lazy: without this lookup no object would exist and the log
        // would stay empty.
        ProviderScope::read<PlainState>(&root);
        QVERIFY(log.empty());
    }
    QCOMPARE(log, std::vector<QString>{QStringLiteral("plain gone")});
}

QTEST_MAIN(TestProviderScope)
#include "tst_provider_scope.moc"
