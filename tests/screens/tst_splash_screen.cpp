#include "app/setup_dependencies.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/registry/service_registry.h"
#include "platform/widgets/page_scaffold.h"
#include "screens/splash/splash_screen.h"
#include "services/networks/dio_client_network.h"
#include "services/networks/dio_storage_box_client_network.h"
#include "support/app_harness.h"
#include "support/developer_log_capture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <memory>

// The clients are built for the first time once per process, so the first test holds the one
// start of the whole sequence; later ones find the clients built.
class TestSplashScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void showsLogoThenLoginTwoSecondsAfterClients();
    void splashThatLeftStartsNothing_data();
    void splashThatLeftStartsNothing();

private:
    std::unique_ptr<AppHarness> m_harness;
};

void TestSplashScreen::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
}

void TestSplashScreen::showsLogoThenLoginTwoSecondsAfterClients()
{
    DioClientNetwork& api = m_harness->services.get<DioClientNetwork>();
    DioStorageBoxClientNetwork& storage = m_harness->services.get<DioStorageBoxClientNetwork>();
    QVERIFY(!api.client);
    QVERIFY(!storage.client);

    DeveloperLogCapture developerLog;
    QElapsedTimer sinceStart;
    sinceStart.start();
    auto app = m_harness->startApp(false);
    QTRY_VERIFY(api.client && storage.client);
    QElapsedTimer sinceClients;
    sinceClients.start();

    QCOMPARE(app->navigator()->routeNames(), QStringList{"splash"});
    auto* splash = qobject_cast<PageScaffold*>(app->navigator()->currentPage());
    QVERIFY(splash);
    QVERIFY(!splash->isTitleBarVisible());
    auto* logo = splash->findChild<QLabel*>(QStringLiteral("logo"));
    QVERIFY(logo);
    const QPixmap asset(QStringLiteral(":/korvane-logo.png"));
    QVERIFY(!asset.isNull());
    QCOMPARE(logo->pixmap().size(), asset.size());
    QCOMPARE(logo->size(), asset.size()); // its own size, not stretched
    const QPoint logoCentre = logo->mapTo(splash, logo->rect().center());
    QVERIFY(qAbs(logoCentre.x() - splash->rect().center().x()) <= 1);
    QVERIFY(qAbs(logoCentre.y() - splash->rect().center().y()) <= 1);

    // The clients are built exactly once, without a token, before the login can send anything.
    QTRY_COMPARE_WITH_TIMEOUT(app->navigator()->routeNames(), QStringList{"login"}, 6000);
    const qint64 fromStart = sinceStart.elapsed();
    const qint64 fromClients = sinceClients.elapsed();
    QVERIFY2(fromStart >= 2000, qPrintable(QString::number(fromStart)));
    QVERIFY2(fromClients >= 1900, qPrintable(QString::number(fromClients)));
    QCOMPARE(developerLog.lines().count(QStringLiteral("initializeDioClientNetwork")), 2);
    QVERIFY(!api.client->options().headers.value(QStringLiteral("token")));

    // No way back to the splash.
    auto* login = qobject_cast<PageScaffold*>(app->navigator()->currentPage());
    QVERIFY(login);
    QVERIFY(!login->isBackVisible());
    QTest::keyClick(login, Qt::Key_Escape);
    QCOMPARE(app->navigator()->routeNames(), QStringList{"login"});
}

void TestSplashScreen::splashThatLeftStartsNothing_data()
{
    QTest::addColumn<bool>("nearLoginDelay");
    QTest::newRow("before the connection check answers") << false;
    // Aimed at the end of the wait, so that the delay runs out while the splash slides away.
    QTest::newRow("as the login delay runs out") << true;
}

// Cleared to "login" with the application's own slide: what the splash had still to do (build
// the clients, open the login) does not happen for a splash that has left.
void TestSplashScreen::splashThatLeftStartsNothing()
{
    QFETCH(bool, nearLoginDelay);
    DeveloperLogCapture developerLog;
    const auto clientBuilds = [&developerLog] {
        return developerLog.lines().count(QStringLiteral("initializeDioClientNetwork"));
    };
    auto app = m_harness->startApp(false, NavigationStack::defaultTransitionDuration);
    NavigationStack* stack = app->navigator();
    const QPointer<SplashScreen> splash = qobject_cast<SplashScreen*>(stack->currentPage());
    QVERIFY(splash);
    if (nearLoginDelay) {
        QTRY_COMPARE(clientBuilds(), 2); // the delay starts now
        QTest::qWait(int(SplashScreen::loginDelay.count()) - 150);
    }
    const int builds = clientBuilds();

    stack->pushNamedAndRemoveUntil(QStringLiteral("login"), {}, NavigationStack::removeAll());
    QTRY_VERIFY(!splash);
    QTRY_VERIFY(!stack->isTransitionRunning());
    QCOMPARE(stack->routeNames(), QStringList{"login"});
    QCOMPARE(clientBuilds(), builds);
}

QTEST_MAIN(TestSplashScreen)
#include "tst_splash_screen.moc"
