#include "platform/errors/state_error.h"
#include "platform/registry/service_registry.h"

#include <QStringList>
#include <QTest>

#include <memory>

// The registry of single instances: one instance per type, torn down in reverse order, so a
// service goes before the services it was built on.
class TestServiceRegistry : public QObject {
    Q_OBJECT

private slots:
    void fetchByTypeReturnsTheRegisteredInstance();
    void unknownAndRepeatedTypesAreRefusedByName();
    void clearDestroysTheLastRegisteredFirst();
};

namespace {

QStringList g_destroyed; // the order instances went in

struct Network {
    ~Network() { g_destroyed.append(QStringLiteral("network")); }
};
struct Repository {
    explicit Repository(Network& network) : network(network) {}
    ~Repository() { g_destroyed.append(QStringLiteral("repository")); }
    Network& network;
};

} // namespace

void TestServiceRegistry::fetchByTypeReturnsTheRegisteredInstance()
{
    ServiceRegistry registry;
    Network& network = registry.registerSingleton(std::make_unique<Network>());
    Repository& repository = registry.registerSingleton(std::make_unique<Repository>(network));
    QCOMPARE(&registry.get<Network>(), &network);
    QCOMPARE(&registry.get<Repository>(), &repository);
    QCOMPARE(&registry.get<Repository>().network, &network);
}

void TestServiceRegistry::unknownAndRepeatedTypesAreRefusedByName()
{
    ServiceRegistry registry;
    try {
        registry.get<Network>();
        QFAIL("an unregistered type was found");
    } catch (const StateError& error) {
        QVERIFY2(QByteArray(error.what()).contains("Network"), error.what());
    }
    registry.registerSingleton(std::make_unique<Network>());
    QVERIFY_THROWS_EXCEPTION(StateError, registry.registerSingleton(std::make_unique<Network>()));
}

void TestServiceRegistry::clearDestroysTheLastRegisteredFirst()
{
    g_destroyed.clear();
    ServiceRegistry registry;
    Network& network = registry.registerSingleton(std::make_unique<Network>());
    registry.registerSingleton(std::make_unique<Repository>(network));
    registry.clear();
    QCOMPARE(g_destroyed, (QStringList{"repository", "network"}));
    QVERIFY_THROWS_EXCEPTION(StateError, registry.get<Network>());

    // Empty again: the registry can be filled anew, and its end destroys only the new ones.
    registry.registerSingleton(std::make_unique<Network>());
    g_destroyed.clear();
}

QTEST_APPLESS_MAIN(TestServiceRegistry)
#include "tst_service_registry.moc"
