// Answers that reach a page after it has left its navigation stack, while it still slides out
// (the application's own slide, not the tests' usual instant one): they are dropped, whatever
// the page would have done with them.
#include "app/navigation_service.h"
#include "app/setup_dependencies.h"
#include "gui_actions.h"
#include "platform/registry/service_registry.h"
#include "platform/state/provider_scope.h"
#include "platform/widgets/icon_button.h"
#include "providers/home_provider.h"
#include "repositories/local_repository.h"
#include "screens/login/login_screen.h"
#include "screens/splash/splash_screen.h"
#include "shared/component/button_component.h"
#include "support/app_harness.h"
#include "support/future_outcome.h"
#include "utils/navigation_util.h"

#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>

using namespace GuiActions;

// One step of a case, acting on the peers or on the application's widgets.
using Step = std::function<void(AppHarness&, MyApp&)>;
Q_DECLARE_METATYPE(Step)

namespace {

const QString kSessionExpired = QStringLiteral("Anmeldesitzung abgelaufen, bitte erneut anmelden");
const QByteArray kImageCheck = "/app/image_check_desktop";

void openHome(AppHarness&, MyApp& app)
{
    app.navigator()->pushReplacementNamed(QStringLiteral("Home"), QStringLiteral("42"));
}

void stayOnLogin(AppHarness&, MyApp&) {}

void openSupport(AppHarness&, MyApp& app)
{
    QTest::mouseClick(control<IconButton>(app, "helpButton"), Qt::LeftButton);
}

void pressNext(AppHarness&, MyApp& app)
{
    QTest::mouseClick(control<ButtonComponent>(app, "nextButton"), Qt::LeftButton);
}

void signIn(AppHarness&, MyApp& app)
{
    typeInto(control<TextFiledComponent>(app, "userNameField"), QStringLiteral("demo_op1"));
    typeInto(control<TextFiledComponent>(app, "passwordField"), QStringLiteral("secret12"));
    QTest::mouseClick(control<ButtonComponent>(app, "loginButton"), Qt::LeftButton);
}

void submitReport(AppHarness&, MyApp& app)
{
    typeInto(control<TextFiledComponent>(app, "titleField"), QStringLiteral("Kamera"));
    typeInto(control<TextFiledComponent>(app, "descriptionField"), QStringLiteral("Kein Bild"));
    QTest::mouseClick(control<ButtonComponent>(app, "submitButton"), Qt::LeftButton);
}

void logout(AppHarness&, MyApp& app)
{
    QTest::mouseClick(control<IconButton>(app, "logoutButton"), Qt::LeftButton);
}

// A second tap whose check the backend refuses: the session ends, the stack goes to "login".
// "Nächste" takes no second press while its check runs, so the second check goes out from the
// state object, as another request of the session would.
void secondCheckForbidden(AppHarness& harness, MyApp& app)
{
    harness.backend->setAnswer(kImageCheck, ScriptedAnswer::json("{}", 403));
    app.providers()->get<HomeProvider>().getImgCheckResponse(QStringLiteral("42"));
}

// What a session's end does, from wherever it is detected.
void clearToLogin(AppHarness&, MyApp&)
{
    navigationService().pushNamedAndRemoveUntil();
}

} // namespace

class TestLateAnswers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answerForPageThatLeftIsDropped_data();
    void answerForPageThatLeftIsDropped();

private:
    std::unique_ptr<AppHarness> m_harness;
    std::unique_ptr<MyApp> m_app;
};

void TestLateAnswers::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
}

void TestLateAnswers::init()
{
    m_harness->resetPeers();
    m_harness->clearPreferences();
    m_app = m_harness->startApp(true, NavigationStack::defaultTransitionDuration);
    QTRY_VERIFY(!m_app->findChild<SplashScreen*>());
}

void TestLateAnswers::cleanup()
{
    m_app.reset();
}

void TestLateAnswers::answerForPageThatLeftIsDropped_data()
{
    QTest::addColumn<Step>("open");
    QTest::addColumn<Step>("send");
    QTest::addColumn<bool>("toSupportPeer"); // else the backend
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<Step>("leave");
    QTest::addColumn<QStringList>("bars");

    const QByteArray product = AppHarness::productAnswer("No");
    QTest::newRow("product after logout")
        << Step(openHome) << Step(pressNext) << false << kImageCheck << product << Step(logout)
        << QStringList{};
    QTest::newRow("no product after logout")
        << Step(openHome) << Step(pressNext) << false << kImageCheck
        << AppHarness::noProductAnswer() << Step(logout) << QStringList{};
    QTest::newRow("product after a session end")
        << Step(openHome) << Step(pressNext) << false << kImageCheck << product
        << Step(secondCheckForbidden) << QStringList{kSessionExpired};
    QTest::newRow("sign-in after the login was replaced")
        << Step(stayOnLogin) << Step(signIn) << false << QByteArray("/app/login_auth")
        << AppHarness::loginAnswer() << Step(clearToLogin) << QStringList{};
    QTest::newRow("support answer after leaving")
        << Step(openSupport) << Step(submitReport) << true << QByteArray("/camera_web_support")
        << QByteArray(R"({"success":true,"message":"Danke, gesendet."})") << Step(clearToLogin)
        << QStringList{};
}

void TestLateAnswers::answerForPageThatLeftIsDropped()
{
    QFETCH(Step, open);
    QFETCH(Step, send);
    QFETCH(bool, toSupportPeer);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, answer);
    QFETCH(Step, leave);
    QFETCH(QStringList, bars);
    ScriptedHttpServer& peer = toSupportPeer ? *m_harness->support : *m_harness->backend;
    ScriptedAnswer held = ScriptedAnswer::json(answer);
    held.behaviour = ScriptedAnswer::Behaviour::HoldUntilReleased;
    peer.setAnswer(path, held);
    NavigationStack* stack = m_app->navigator();

    open(*m_harness, *m_app);
    QTRY_VERIFY(!stack->isTransitionRunning());
    const QPointer<QWidget> page = stack->currentPage();
    QSignalSpy shown(m_app->messenger(), &MessengerHost::barShown);
    send(*m_harness, *m_app);
    QTRY_COMPARE(peer.requests().size(), 1);

    // The answer goes out the moment the page has left, so it arrives while the page slides.
    QObject releaser;
    connect(stack, &NavigationStack::routesChanged, &releaser, [stack, &peer] {
        if (stack->routeNames() == QStringList{"login"})
            peer.releaseHeldAnswers();
    });
    leave(*m_harness, *m_app);
    QTRY_COMPARE(stack->routeNames(), QStringList{"login"});
    QTRY_VERIFY(page.isNull());

    QVERIFY(qobject_cast<LoginScreen*>(stack->currentPage()));
    QCOMPARE(shownBars(shown), bars);
    auto stored = watchFuture(m_harness->services.get<LocalRepository>().getUserObj(), this);
    QTRY_VERIFY(stored->ended);
    QVERIFY(stored->value && !stored->value->has_value());
}

QTEST_MAIN(TestLateAnswers)
#include "tst_late_answers.moc"
