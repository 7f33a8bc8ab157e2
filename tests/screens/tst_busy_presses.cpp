#include "gui_actions.h"
#include "platform/widgets/circular_progress_indicator.h"
#include "platform/widgets/icon_button.h"
#include "shared/component/button_component.h"
#include "support/app_harness.h"

#include <QTest>

#include <chrono>
#include <memory>

using namespace GuiActions;
using namespace std::chrono_literals;

// The buttons that start a request show that it runs and do nothing more until its answer is
// in: a second press on "Nächste" would take a second product out of the operator's queue, one
// on "Anmeldung" or "Submit" would sign in or send the report twice. Each peer answers late, so
// a second press lands while the first request is in flight; the requests are counted there.
enum class Screen { Home, Login, Support };
Q_DECLARE_METATYPE(Screen)

class TestBusyPresses : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondPressWhileBusyDoesNothing_data();
    void secondPressWhileBusyDoesNothing();

private:
    ScriptedHttpServer* peerFor(Screen screen) const
    {
        return screen == Screen::Support ? m_harness->support.get() : m_harness->backend.get();
    }
    int requestsTo(Screen screen, const QByteArray& path) const
    {
        int count = 0;
        for (const RecordedRequest& request : peerFor(screen)->requests())
            count += request.path() == path ? 1 : 0;
        return count;
    }
    static bool showsBusy(const ButtonComponent* button)
    {
        const auto* spinner =
            button->findChild<CircularProgressIndicator*>(QString(), Qt::FindDirectChildrenOnly);
        return spinner && spinner->isVisible() && spinner->isSpinning();
    }

    std::unique_ptr<AppHarness> m_harness;
    std::unique_ptr<MyApp> m_app;
};

void TestBusyPresses::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
}

void TestBusyPresses::init()
{
    m_harness->resetPeers();
    m_harness->clearPreferences();
    m_app = m_harness->startApp();
}

void TestBusyPresses::cleanup()
{
    m_app.reset();
}

void TestBusyPresses::secondPressWhileBusyDoesNothing_data()
{
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("routesAfter");

    QTest::newRow("Nächste, product")
        << Screen::Home << QByteArray("/app/image_check_desktop")
        << AppHarness::productAnswer("Yes") << 200 << QStringList{"Home", "userDetails"};
    QTest::newRow("Nächste, no product")
        << Screen::Home << QByteArray("/app/image_check_desktop") << AppHarness::noProductAnswer()
        << 200 << QStringList{"Home"};
    QTest::newRow("Anmeldung, signed in")
        << Screen::Login << QByteArray("/app/login_auth") << AppHarness::loginAnswer() << 200
        << QStringList{"Home"};
    QTest::newRow("Anmeldung, refused") << Screen::Login << QByteArray("/app/login_auth")
                                        << QByteArray("{}") << 401 << QStringList{"login"};
    QTest::newRow("Submit, sent") << Screen::Support << QByteArray("/camera_web_support")
                                  << QByteArray(R"({"success":true,"message":"Danke"})") << 200
                                  << QStringList{"login"};
    QTest::newRow("Submit, failed")
        << Screen::Support << QByteArray("/camera_web_support")
        << QByteArray(R"({"message":"down"})") << 500 << QStringList{"login", "support"};
}

void TestBusyPresses::secondPressWhileBusyDoesNothing()
{
    QFETCH(Screen, screen);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(QStringList, routesAfter);

    ScriptedAnswer late = ScriptedAnswer::json(answer, status);
    late.delay = 1500ms;
    peerFor(screen)->setAnswer(path, late);

    ButtonComponent* button = nullptr;
    switch (screen) {
    case Screen::Home:
        m_app->navigator()->pushReplacementNamed(QStringLiteral("Home"), QStringLiteral("42"));
        button = control<ButtonComponent>(*m_app, "nextButton");
        break;
    case Screen::Login:
        button = control<ButtonComponent>(*m_app, "loginButton");
        break;
    case Screen::Support:
        QTest::mouseClick(control<IconButton>(*m_app, "helpButton"), Qt::LeftButton);
        typeInto(control<TextFiledComponent>(*m_app, "titleField"), QStringLiteral("Kamera"));
        typeInto(control<TextFiledComponent>(*m_app, "descriptionField"), QStringLiteral("aus"));
        button = control<ButtonComponent>(*m_app, "submitButton");
        break;
    }
    QVERIFY(button);
    QVERIFY(!showsBusy(button));
    const QStringList routesBefore = m_app->navigator()->routeNames();

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(requestsTo(screen, path), 1);
    QVERIFY(showsBusy(button));
    if (QByteArray(QTest::currentDataTag()).endsWith(", refused") || screen == Screen::Home)
        saveScreenshot(m_app.get(), screen == Screen::Home ? QStringLiteral("busy-next")
                                                           : QStringLiteral("busy-login"));
    // A second click and Enter on the focused button, both while the answer is still out.
    QTest::mouseClick(button, Qt::LeftButton);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);

    QTRY_COMPARE(m_app->navigator()->routeNames(), routesAfter);
    QTRY_VERIFY(!m_app->navigator()->isTransitionRunning());
    // A second request would have reached the peer long before the first answer came back.
    QCOMPARE(requestsTo(screen, path), 1);

    if (routesAfter == routesBefore) {
        // A refusal ends the wait: the button works again.
        QTRY_VERIFY(!showsBusy(button));
        peerFor(screen)->setAnswer(path, ScriptedAnswer::json(answer, status));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(requestsTo(screen, path), 2);
    }
}

QTEST_MAIN(TestBusyPresses)
#include "tst_busy_presses.moc"
