/*
 * Checks what the home page does with its two controls, the button for the next product and the
 * logout icon. Each case starts directly on Home as user 42, scripts the backend's answer to the
 * product check where it needs one, presses a control and waits for the bar or the route stack to
 * change. A product leads to the details page, an unusable answer to a message on the same page,
 * and a 403 to the login. The harness with its peers lives for the whole class, while the
 * application is rebuilt for each row.
 */
#include "app/setup_dependencies.h"
#include "gui_actions.h"
#include "platform/registry/service_registry.h"
#include "platform/theme/material_icons.h"
#include "platform/widgets/icon_button.h"
#include "platform/widgets/title_bar.h"
#include "repositories/local_repository.h"
#include "screens/login/login_screen.h"
#include "shared/component/button_component.h"
#include "support/app_harness.h"
#include "support/console_capture.h"
#include "support/future_outcome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <memory>

using namespace GuiActions;

namespace {

// The message ends with one blank.
const QString kNoProduct = QStringLiteral(
    "Bitte beginnen Sie mit dem Scannen des nächsten Produkts in unserer Applikation ");
const QString kSessionExpired = QStringLiteral("Anmeldesitzung abgelaufen, bitte erneut anmelden");

} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void noProductShowsMessage_data();
    void noProductShowsMessage();
    void productOpensDetails();
    void forbiddenAnswerEndsSession();
    void logoutKeepsStoredRecord();

private:
    // Looked up by name on each call instead of being kept, because the widget belongs to an
    // application that is replaced between rows.
    ButtonComponent* nextButton() const { return control<ButtonComponent>(*m_app, "nextButton"); }
    PageScaffold* homePage() const
    {
        // Null when the current page is of another type, so the callers use this only while Home
        // is showing.
        return qobject_cast<PageScaffold*>(m_app->navigator()->currentPage());
    }

    // Members are destroyed in reverse order, so an application still alive at the end goes before
    // the harness that started it.
    std::unique_ptr<AppHarness> m_harness;
    std::unique_ptr<MyApp> m_app;
};

void TestHomeScreen::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    // A failure here makes Qt Test skip all the test functions, which could not work without the
    // certificates.
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
}

void TestHomeScreen::init()
{
    // Peers and preferences are reset before the start, so the new application does not begin with
    // what the previous row left behind.
    m_harness->resetPeers();
    m_harness->clearPreferences();
    m_app = m_harness->startApp();
    // Signed in as user 42, the way the login leaves the stack.
    m_app->navigator()->pushReplacementNamed(QStringLiteral("Home"), QStringLiteral("42"));
    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"Home"});
    QVERIFY(nextButton());
}

void TestHomeScreen::cleanup()
{
    m_app.reset();
}

void TestHomeScreen::layout()
{
    PageScaffold* page = homePage();
    QCOMPARE(page->title(), QStringLiteral("Home"));
    QVERIFY(!page->isBackVisible()); // the only page

    auto* logoutText = page->titleBar()->findChild<QLabel*>(QStringLiteral("logoutText"));
    auto* logout = page->titleBar()->findChild<IconButton*>(QStringLiteral("logoutButton"));
    QVERIFY(logoutText && logout);
    QCOMPARE(logoutText->text(), QStringLiteral("Ausloggen"));
    QCOMPARE(logout->glyph(), MaterialIcons::logout);
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1: a text ending at
    // pixel 159 and an icon starting at 168 have 8 free pixels between them.
    QCOMPARE(logout->geometry().left() - logoutText->geometry().right() - 1, 8);

    // "Nächste" fills a box 22 % of the window wide, centred, 40 px below the middle's gap.
    for (int windowWidth : {1280, 900}) {
        m_app->resize(windowWidth, 800);
        // The layout follows the resize with a delay, so the width is polled: 1280 gives 281.6,
        // rounded to 282, and 900 gives 198.
        QTRY_COMPARE(nextButton()->width(), qRound(windowWidth * 0.22));
        QCOMPARE(nextButton()->title(), QStringLiteral("Nächste"));
        // Centred, with the 40 px gap above it inside the centred column: 20 px low.
        QTRY_COMPARE(offsetFromCentre(nextButton(), page->body()).x(), 0);
        // One pixel of tolerance absorbs the rounding when the space around the button is halved.
        QVERIFY(qAbs(offsetFromCentre(nextButton(), page->body()).y() - 20) <= 1);
    }
}

void TestHomeScreen::noProductShowsMessage_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    // Separates answers that are quietly taken as "no product" from those whose content raises an
    // exception. The user sees the same message for both; only the console output differs.
    QTest::addColumn<bool>("writesException");
    QTest::newRow("success false") << ScriptedAnswer::json(AppHarness::noProductAnswer()) << false;
    // The product itself is complete, so nothing but the absent success member can lead to the
    // message.
    QTest::newRow("success missing")
        << ScriptedAnswer::json(R"({"data":{"OVP":"Yes","article_number":"A","brand_name":"B",)"
                                R"("lager_number":"L"},"message":"ok"})")
        << false;
    // An empty data object counts as no product and raises nothing, whereas the row further down
    // with three of the four members does raise an exception.
    QTest::newRow("data empty") << ScriptedAnswer::json(R"({"data":{},"success":true})") << false;
    QTest::newRow("data missing") << ScriptedAnswer::json(R"({"success":true})") << false;
    QTest::newRow("server error") << ScriptedAnswer::json(R"({"message":"down"})", 500) << false;
    QTest::newRow("connection dropped")
        << ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::DropConnection) << false;
    QTest::newRow("body not JSON") << ScriptedAnswer::text("<html>oops</html>") << true;
    QTest::newRow("product lacks a member")
        << ScriptedAnswer::json(R"({"data":{"OVP":"Yes","article_number":"A","brand_name":"B"},)"
                                R"("success":true})")
        << true;
    // The article number is the JSON number 7 where a string is expected; it is not converted but
    // ends in an exception.
    QTest::newRow("product member not text")
        << ScriptedAnswer::json(R"({"data":{"OVP":"Yes","article_number":7,"brand_name":"B",)"
                                R"("lager_number":"L"},"success":true})")
        << true;
}

void TestHomeScreen::noProductShowsMessage()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(bool, writesException);
    m_harness->backend->setAnswer("/app/image_check_desktop", answer);
    // Created before the click, so that it sees the output written while the answer is handled.
    ConsoleCapture console;

    QTest::mouseClick(nextButton(), Qt::LeftButton);

    QTRY_COMPARE(currentBarText(*m_app), kNoProduct);
    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"Home"});
    // The number of requests is not compared, because the network stack may resend one whose
    // connection dropped.
    const RecordedRequest check = m_harness->backend->lastRequest();
    QCOMPARE(check.path(), QByteArray("/app/image_check_desktop"));
    // Comparing the whole object also rules out extra members, and the user id has to be the
    // string "42", not a number.
    QCOMPARE(QJsonDocument::fromJson(check.body).object(),
             QJsonObject({{"user_id", QStringLiteral("42")}}));
    const bool exceptionWritten = console.text().contains(QStringLiteral("Exception caught: "));
    QCOMPARE(exceptionWritten, writesException);
}

void TestHomeScreen::productOpensDetails()
{
    // The arguments after "No" are lager number, article number and brand, as the labels below
    // show. Three different values make a mix-up visible.
    m_harness->backend->setAnswer(
        "/app/image_check_desktop",
        ScriptedAnswer::json(AppHarness::productAnswer("No", "L-7", "A-99", "Acme")));

    // Enter presses "Nächste", which has the focus when the page opens.
    QCOMPARE(m_app->focusWidget(), nextButton());
    QTest::keyClick(m_app->focusWidget(), Qt::Key_Return);

    QTRY_COMPARE(m_app->navigator()->routeNames(), (QStringList{"Home", "userDetails"}));
    // Opening the details must not be accompanied by a message.
    QVERIFY(!m_app->messenger()->currentBar());
    QCOMPARE(m_harness->backend->requests().size(), 1);
    QWidget* details = m_app->navigator()->currentPage();
    auto* detailsPage = qobject_cast<PageScaffold*>(details);
    QVERIFY(detailsPage);
    // The scripted product, each value beside its own caption.
    const auto shown = [this](const char* name) {
        // A missing label yields a text such as "<no brandNameLabel>", so the comparison fails
        // with a readable message instead of dereferencing null.
        const QLabel* label = control<QLabel>(*m_app, name);
        return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    };
    QCOMPARE(shown("articleNumberLabel"), QStringLiteral("Artikel Nummer : A-99"));
    QCOMPARE(shown("brandNameLabel"), QStringLiteral("Marke : Acme"));
    QCOMPARE(shown("lagerNumberLabel"), QStringLiteral("Lager Nummer : L-7"));
    detailsPage->goBack();
    QTRY_COMPARE(m_app->navigator()->routeNames(), QStringList{"Home"});
}

void TestHomeScreen::forbiddenAnswerEndsSession()
{
    m_harness->backend->setAnswer("/app/image_check_desktop", ScriptedAnswer::json("{}", 403));
    // Records each bar from before the click on; currentBarText() alone would miss one that was
    // shown and replaced.
    QSignalSpy bars(m_app->messenger(), &MessengerHost::barShown);

    QTest::mouseClick(nextButton(), Qt::LeftButton);

    QTRY_COMPARE(currentBarText(*m_app), kSessionExpired);
    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"login"});
    QVERIFY(qobject_cast<LoginScreen*>(m_app->navigator()->currentPage()));
    // The abandoned check never answers: no product message follows.
    QCOMPARE(m_app->messenger()->queuedCount(), 0);
    QCOMPARE(shownBars(bars), QStringList{kSessionExpired});
}

void TestHomeScreen::logoutKeepsStoredRecord()
{
    LoginResponseWrapper record;
    record.userId = 42;
    record.appVersion = QStringLiteral("2.0.0");
    record.warehouseName = QStringLiteral("Lager Nord");
    record.userName = QStringLiteral("demo_op1");
    // Saving is asynchronous, and the logout must not begin before the record is really stored.
    auto saved = watchFuture(m_harness->services.get<LocalRepository>().saveUserObj(record), this);
    QTRY_VERIFY(saved->ended);

    // The caption beside the icon does not react.
    auto* logoutText = homePage()->titleBar()->findChild<QLabel*>(QStringLiteral("logoutText"));
    QTest::mouseClick(logoutText, Qt::LeftButton);
    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"Home"});

    QTest::mouseClick(homePage()->titleBar()->findChild<IconButton*>("logoutButton"),
                      Qt::LeftButton);
    QTRY_COMPARE(m_app->navigator()->routeNames(), QStringList{"login"});
    QVERIFY(qobject_cast<LoginScreen*>(m_app->navigator()->currentPage()));
    // Logging out is purely local: the backend hears nothing of it.
    QVERIFY(m_harness->backend->requests().isEmpty());

    auto stored = watchFuture(m_harness->services.get<LocalRepository>().getUserObj(), this);
    QTRY_VERIFY(stored->ended);
    // Two layers are checked in order: whether the future delivered a result, then whether that
    // optional result holds a record. The line below dereferences both.
    QVERIFY(stored->value && stored->value->has_value());
    QCOMPARE((*stored->value)->userId, qint64(42));
}

// Provides main(); the class above is declared in this source file, so its moc output has to be
// compiled along with it.
QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
