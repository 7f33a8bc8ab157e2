/*
 * Exercises the login page through typed text, clicks and the Enter key, and follows a sign-in
 * from the form to the backend request, the stored record and the home page. Each case begins with
 * reset peers, cleared preferences, a fresh object graph and a newly started application that has
 * settled on an empty login page. Cases that need a certain answer script it before they press the
 * button. They then wait for a visible result, such as a bar or a route change, before they count
 * requests or read fields, because answers arrive asynchronously.
 */
#include "app/setup_dependencies.h"
#include "gui_actions.h"
#include "platform/registry/service_registry.h"
#include "platform/theme/material_icons.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/icon_button.h"
#include "platform/widgets/title_bar.h"
#include "repositories/local_repository.h"
#include "repositories/network_repository.h"
#include "screens/home/home_screen.h"
#include "screens/login/login_screen.h"
#include "screens/splash/splash_screen.h"
#include "shared/component/button_component.h"
#include "support/app_harness.h"
#include "support/developer_log_capture.h"
#include "support/future_outcome.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace GuiActions;
using namespace std::chrono_literals;

namespace {

const QString kInvalidCredentials = QStringLiteral("Ungültige Anmeldedaten");
const QString kSessionExpired = QStringLiteral("Anmeldesitzung abgelaufen, bitte erneut anmelden");

} // namespace

class TestLoginScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensEmptyWithFocusAndLayout();
    void failedSignInKeepsFields_data();
    void failedSignInKeepsFields();
    void signInStoresRecordAndOpensHome();
    void secondTapWhileSigningInIsIgnored();
    void successWithoutRecordStopsSilently();
    void credentialsSentAsBasicUtf8_data();
    void credentialsSentAsBasicUtf8();
    void forbiddenAnswerEndsSession();
    void eyeTogglesPasswordAndTraces();
    void versionTapFillsTestAccount();
    void backFromSupportKeepsTexts();
    void incompleteConfigurationIsNamedUnderTheForm();

private:
    TextFiledComponent* userNameField() const
    {
        return control<TextFiledComponent>(*m_app, "userNameField");
    }
    // Like the other two lookups, this searches the running application anew, so after the login
    // page has been replaced it has to be called again; a pointer kept from before would belong to
    // the old page.
    TextFiledComponent* passwordField() const
    {
        return control<TextFiledComponent>(*m_app, "passwordField");
    }
    ButtonComponent* loginButton() const { return control<ButtonComponent>(*m_app, "loginButton"); }
    QList<RecordedRequest> loginRequests() const;

    // Declared before the application and therefore destroyed after it, so the peers and services
    // outlive the widgets that use them.
    std::unique_ptr<AppHarness> m_harness;
    std::unique_ptr<MyApp> m_app;
};

void TestLoginScreen::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
}

void TestLoginScreen::init()
{
    // The order matters: peers, preferences and services are renewed first, because the
    // application is built on them in the lines below.
    m_harness->resetPeers();
    m_harness->clearPreferences();
    // Some cases change the settings the screens read: each starts from a fresh object graph.
    m_harness->freshServices();
    m_app = m_harness->startApp();
    // Its splash, cleared at once, is gone only after its pending work was dropped or done.
    QTRY_VERIFY(!m_app->findChild<SplashScreen*>());
    // Without a stored record the splash has to lead to the login page, the starting point of all
    // cases here.
    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"login"});
    QVERIFY(userNameField() && passwordField() && loginButton());
}

void TestLoginScreen::cleanup()
{
    m_app.reset();
}

// Picks the sign-ins out of all recorded backend requests, in the order of their arrival. A
// product check after the sign-in also reaches the backend and would otherwise spoil the counts.
QList<RecordedRequest> TestLoginScreen::loginRequests() const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest& request : m_harness->backend->requests()) {
        if (request.path() == "/app/login_auth")
            result << request;
    }
    return result;
}

void TestLoginScreen::opensEmptyWithFocusAndLayout()
{
    auto* page = qobject_cast<PageScaffold*>(m_app->navigator()->currentPage());
    QVERIFY(page);
    QVERIFY(!page->isTitleBarVisible());
    QCOMPARE(shownText(userNameField()), QString());
    QCOMPARE(shownText(passwordField()), QString());
    QVERIFY(passwordField()->isObscured());
    QCOMPARE(userNameField()->labelText(), QStringLiteral("Benutzername*"));
    QCOMPARE(passwordField()->labelText(), QStringLiteral("Passwort*"));
    // The focus sits on the inner editor, not on the field widget around it.
    QCOMPARE(m_app->focusWidget(), userNameField()->editor());

    // Fields and button take 22 % of the window's width, recomputed when it changes.
    for (int windowWidth : {1280, 1000}) {
        m_app->resize(windowWidth, 800);
        const int expected = qRound(windowWidth * 0.22);
        // Only the first width is polled; the other two are compared directly and must already be
        // right by then. At 1280 px the result is 282, at 1000 px it is 220.
        QTRY_COMPARE(userNameField()->width(), expected);
        QCOMPARE(passwordField()->width(), expected);
        QCOMPARE(loginButton()->width(), expected);
        QTRY_COMPARE(userNameField()->mapTo(page, QPoint(0, 0)).y(), 16 + 48);
        // Rounding may shift a centred widget by one pixel.
        QTRY_VERIFY(qAbs(offsetFromCentre(loginButton(), page).x()) <= 1);
        QVERIFY(qAbs(offsetFromCentre(userNameField(), page).x()) <= 1);
    }
    QCOMPARE(loginButton()->title(), QStringLiteral("Anmeldung"));
    QCOMPARE(loginButton()->fillColor(), MaterialTheme::primary());

    auto* help = control<IconButton>(*m_app, "helpButton");
    QVERIFY(help);
    QCOMPARE(help->glyph(), MaterialIcons::help);
    QCOMPARE(help->pixelSize(), 100);
    QCOMPARE(help->color(), MaterialTheme::primary());
    auto* version = control<QPushButton>(*m_app, "versionLabel");
    QVERIFY(version);
    QCOMPARE(version->text(), QStringLiteral("V. 2.0.0"));
    // Mapping the point at the label's full height gives its lower edge in page coordinates.
    const int versionBottom = version->mapTo(page, QPoint(0, version->height())).y();
    // At most 17 px may remain below the label: on a page 800 px high its lower edge has to be at
    // 783 or further down.
    QVERIFY(page->height() - versionBottom <= 16 + 1);
    QVERIFY(versionBottom > page->height() - 60);
}

void TestLoginScreen::failedSignInKeepsFields_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::newRow("wrong credentials")
        << ScriptedAnswer::json(R"({"data":{},"message":"invalid","success":false})");
    // A missing success member is treated like a refusal, not like a success.
    QTest::newRow("success missing") << ScriptedAnswer::json(R"({"data":{},"message":"x"})");
    QTest::newRow("server error") << ScriptedAnswer::json(R"({"message":"boom"})", 500);
    QTest::newRow("body not JSON") << ScriptedAnswer::text("<html>gateway</html>");
    QTest::newRow("connection dropped")
        << ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::DropConnection);
    // Here the client has to give up by itself, which makes this the slowest row and explains the
    // longer waiting time in the test.
    QTest::newRow("no answer in time")
        << ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::NeverAnswer);
}

void TestLoginScreen::failedSignInKeepsFields()
{
    QFETCH(ScriptedAnswer, answer);
    m_harness->backend->setAnswer("/app/login_auth", answer);
    // A QPointer turns null when its widget is deleted, so the later comparison proves that the
    // failure left the very same page in place rather than an identical new one.
    QPointer<QWidget> page = m_app->navigator()->currentPage();

    typeInto(userNameField(), QStringLiteral("demo_op1"));
    typeInto(passwordField(), QStringLiteral("secret12"));
    QTest::mouseClick(loginButton(), Qt::LeftButton);

    // The usual five seconds of QTRY_COMPARE are extended to eight for the row in which the peer
    // stays silent.
    QTRY_COMPARE_WITH_TIMEOUT(currentBarText(*m_app), kInvalidCredentials, 8000);
    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"login"});
    QCOMPARE(m_app->navigator()->currentPage(), page.data());
    QCOMPARE(shownText(userNameField()), QStringLiteral("demo_op1"));
    QCOMPARE(shownText(passwordField()), QStringLiteral("secret12"));
    // At least one: the network stack itself resends a request whose connection dropped.
    const qsizetype sent = loginRequests().size();
    QVERIFY(sent >= 1);

    // The failed attempt is over: the next tap signs in again.
    m_harness->backend->setAnswer("/app/login_auth", ScriptedAnswer::json("{}", 401));
    QTest::mouseClick(loginButton(), Qt::LeftButton);
    // Counted from what was sent before, since the first attempt may have produced more than one
    // request. The 401 is a regular answer without a dropped connection, so exactly one more is
    // expected.
    QTRY_COMPARE(loginRequests().size(), sent + 1);
}

void TestLoginScreen::signInStoresRecordAndOpensHome()
{
    // The id and the token are unlike the defaults used elsewhere, so that they can be recognised
    // in the home page, the stored record and the later request header.
    m_harness->backend->setAnswer(
        "/app/login_auth", ScriptedAnswer::json(AppHarness::loginAnswer(1234567, "tok-abc-1")));

    typeInto(userNameField(), QStringLiteral("demo_op1"));
    typeInto(passwordField(), QStringLiteral("secret12"));
    QTest::keyClick(passwordField()->editor(), Qt::Key_Return); // Enter signs in like the button

    QTRY_COMPARE(m_app->navigator()->routeNames(), QStringList{"Home"});
    auto* home = qobject_cast<HomeScreen*>(m_app->navigator()->currentPage());
    QVERIFY(home);
    // The record holds the id as a number, while the home page receives it as text.
    QCOMPARE(home->userId(), QStringLiteral("1234567"));
    QVERIFY(!m_app->messenger()->currentBar());

    // value(0) returns an empty request when none was recorded, so a missing sign-in shows up as a
    // failed comparison and not as an access beyond the list.
    const RecordedRequest login = loginRequests().value(0);
    QCOMPARE(loginRequests().size(), 1);
    QCOMPARE(login.method, QByteArray("POST"));
    QCOMPARE(login.header("Authorization"), QByteArray("Basic ZGVtb19vcDE6c2VjcmV0MTI="));
    // The credentials travel in the header alone; the POST carries no body.
    QVERIFY(login.body.isEmpty());

    // The stored record is readable, without its token.
    auto stored = watchFuture(m_harness->services.get<LocalRepository>().getUserObj(), this);
    QTRY_VERIFY(stored->ended);
    QVERIFY(stored->value && stored->value->has_value());
    // The first star reaches the future's result, the second the record in the optional. Both were
    // checked in the line above.
    const LoginResponseWrapper record = **stored->value;
    QCOMPARE(record.userId, qint64(1234567));
    QCOMPARE(record.appVersion, QStringLiteral("2.0.0"));
    QCOMPARE(record.warehouseName, QStringLiteral("Lager Nord"));
    QCOMPARE(record.userName, QStringLiteral("demo_op1"));
    // The sign-in delivered a token, but what is read back from storage has none.
    QCOMPARE(record.token, QString());

    // The rebuilt API client carries the token to the backend only, and the credentials nowhere.
    m_harness->backend->setAnswer("/app/image_check_desktop",
                                  ScriptedAnswer::json(AppHarness::noProductAnswer()));
    QTest::mouseClick(control<ButtonComponent>(*m_app, "nextButton"), Qt::LeftButton);
    // The sign-in is the first request and the product check the second, so lastRequest() below is
    // the check.
    QTRY_COMPARE(m_harness->backend->requests().size(), 2);
    const RecordedRequest check = m_harness->backend->lastRequest();
    QCOMPARE(check.path(), QByteArray("/app/image_check_desktop"));
    QCOMPARE(check.header("token"), QByteArray("tok-abc-1"));
    QVERIFY(!check.hasHeader("Authorization"));

    // Both calls go straight to the repository, as the capture and support pages are not needed to
    // see which headers are sent. They are started together and awaited together.
    NetworkRepository& repository = m_harness->services.get<NetworkRepository>();
    auto capture = watchFuture(repository.getCameraImageApi(), this);
    auto support = watchFuture(repository.sendHelpAndSupportApi("text", "subject"), this);
    QTRY_VERIFY(capture->ended && support->ended);
    // Exactly one request at each peer makes sure that the loop below examines the ones just sent.
    QCOMPARE(m_harness->capture->requests().size(), 1);
    QCOMPARE(m_harness->support->requests().size(), 1);
    for (const RecordedRequest& other :
         {m_harness->capture->lastRequest(), m_harness->support->lastRequest()}) {
        QVERIFY(!other.hasHeader("token"));
        QVERIFY(!other.hasHeader("Authorization"));
    }
}

void TestLoginScreen::secondTapWhileSigningInIsIgnored()
{
    // Half a second without an answer leaves room for the two further attempts while the first
    // sign-in is still running.
    ScriptedAnswer slow = ScriptedAnswer::json(AppHarness::loginAnswer(7));
    slow.delay = 500ms;
    m_harness->backend->setAnswer("/app/login_auth", slow);
    typeInto(userNameField(), QStringLiteral("demo_op1"));
    typeInto(passwordField(), QStringLiteral("secret12"));

    QTest::mouseClick(loginButton(), Qt::LeftButton);
    QTest::mouseClick(loginButton(), Qt::LeftButton);
    // The third attempt takes the other route, Enter in the password field, which has to be
    // blocked in the same way as the button.
    QTest::keyClick(passwordField()->editor(), Qt::Key_Return);
    QTRY_COMPARE(loginRequests().size(), 1);

    QTRY_COMPARE(m_app->navigator()->routeNames(), QStringList{"Home"});
    // Counted again after Home has opened, because an attempt that was merely postponed would have
    // gone out by now.
    QCOMPARE(loginRequests().size(), 1);
}

void TestLoginScreen::successWithoutRecordStopsSilently()
{
    // The answer claims success but holds no record, so there is nothing to store and no user to
    // open Home for.
    m_harness->backend->setAnswer("/app/login_auth",
                                  ScriptedAnswer::json(R"({"data":{},"success":true})"));
    // Spy and log capture are set up before the first tap, since this case proves that something
    // does not happen during the whole sign-in.
    QSignalSpy bars(m_app->messenger(), &MessengerHost::barShown);
    DeveloperLogCapture developerLog;
    typeInto(userNameField(), QStringLiteral("demo_op1"));
    typeInto(passwordField(), QStringLiteral("secret12"));

    QTest::mouseClick(loginButton(), Qt::LeftButton);
    QTRY_COMPARE(loginRequests().size(), 1);
    // The stop ends the sign-in: a later tap sends again (taps before the stop are ignored).
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The block runs once per poll. It looks at the count before it taps, so the poll that
            // finds the second request does not start a third sign-in.
            if (loginRequests().size() >= 2)
                return true;
            QTest::mouseClick(loginButton(), Qt::LeftButton);
            return false;
        }(),
        5000);
    // The polling may have tapped many times, yet only one tap got through: those made while a
    // sign-in was running sent nothing.
    QCOMPARE(loginRequests().size(), 2);

    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"login"});
    QCOMPARE(shownText(userNameField()), QStringLiteral("demo_op1"));
    QCOMPARE(shownText(passwordField()), QStringLiteral("secret12"));
    // Neither the first nor the second attempt may show a bar, not even one that has vanished
    // again.
    QVERIFY(bars.isEmpty());
    // A sign-in without a record has to end before the point where a line with this text is
    // logged.
    QVERIFY(developerLog.lines().filter(QStringLiteral("initializeDioClientNetwork")).isEmpty());
}

void TestLoginScreen::credentialsSentAsBasicUtf8_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("authorization");
    // The Basic scheme joins user name and password with a colon and encodes the result in Base64,
    // which is why each row expects a single header value for both fields.
    QTest::newRow("ascii") << "demo_op1"
                           << "secret12" << QByteArray("Basic ZGVtb19vcDE6c2VjcmV0MTI=");
    // The text is turned into UTF-8 before the encoding, so the umlauts take two bytes each and
    // the euro sign three. With Latin-1 the bytes would differ, and the euro sign could not be
    // represented at all.
    QTest::newRow("umlauts and euro sign") << QStringLiteral("jörg") << QStringLiteral("pässwort€")
                                           << QByteArray("Basic asO2cmc6cMOkc3N3b3J04oKs");
    // The form does not hold back empty fields: a request goes out, with only the colon to encode.
    QTest::newRow("both empty") << QString() << QString() << QByteArray("Basic Og==");
    // Blanks at the edges belong to the credentials, so trimming either field would change the
    // header.
    QTest::newRow("blanks kept") << " a "
                                 << " " << QByteArray("Basic IGEgOiA=");
}

void TestLoginScreen::credentialsSentAsBasicUtf8()
{
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(QByteArray, authorization);
    // A refusal keeps the page on the login, and its bar tells the test that the request has been
    // answered.
    m_harness->backend->setAnswer("/app/login_auth", ScriptedAnswer::json("{}", 401));

    typeInto(userNameField(), userName);
    typeInto(passwordField(), password);
    QTest::mouseClick(loginButton(), Qt::LeftButton);

    QTRY_COMPARE(currentBarText(*m_app), kInvalidCredentials);
    QCOMPARE(loginRequests().size(), 1);
    QCOMPARE(loginRequests().at(0).header("Authorization"), authorization);
}

void TestLoginScreen::forbiddenAnswerEndsSession()
{
    m_harness->backend->setAnswer("/app/login_auth", ScriptedAnswer::json("{}", 403));
    QSignalSpy bars(m_app->messenger(), &MessengerHost::barShown);
    // The route is called "login" before and after the session's end, so the route names cannot
    // show the change; the destruction of this page can.
    QPointer<QWidget> firstLogin = m_app->navigator()->currentPage();
    typeInto(userNameField(), QStringLiteral("demo_op1"));
    typeInto(passwordField(), QStringLiteral("secret12"));
    QTest::mouseClick(passwordField()->trailingIcon(), Qt::LeftButton); // shown before expiry
    QTest::mouseClick(loginButton(), Qt::LeftButton);

    QTRY_COMPARE(currentBarText(*m_app), kSessionExpired);
    // The fields are read only after the old page is gone, so the empty texts below belong to its
    // successor.
    QTRY_VERIFY(!firstLogin);
    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"login"});
    QVERIFY(qobject_cast<LoginScreen*>(m_app->navigator()->currentPage()));
    QCOMPARE(shownText(userNameField()), QString());
    QCOMPARE(shownText(passwordField()), QString());
    // The password had been made visible on the old page; hidden again, it shows that the new page
    // did not take over that state.
    QVERIFY(passwordField()->isObscured());
    // The 403 is reported once, as the end of the session, and not also as invalid credentials.
    QCOMPARE(shownBars(bars), QStringList{kSessionExpired});
}

void TestLoginScreen::eyeTogglesPasswordAndTraces()
{
    DeveloperLogCapture developerLog;
    TextFiledComponent* field = passwordField();
    typeInto(field, QStringLiteral("secret12"));
    QVERIFY(field->isObscured());
    // The glyph shows the present state, not what a tap would do: the crossed eye goes with the
    // hidden text.
    QCOMPARE(field->trailingIcon()->glyph(), MaterialIcons::visibilityOff);

    QTest::mouseClick(field->trailingIcon(), Qt::LeftButton);
    QVERIFY(!field->isObscured());
    QCOMPARE(field->trailingIcon()->glyph(), MaterialIcons::visibility);

    QTest::mouseClick(field->trailingIcon(), Qt::LeftButton);
    QVERIFY(field->isObscured());
    QCOMPARE(field->trailingIcon()->glyph(), MaterialIcons::visibilityOff);

    const QStringList traces = developerLog.lines().filter(QStringLiteral("updatedShowPassword"));
    // The traced value matches isObscured() after the tap, not the visibility that the name
    // suggests. The field starts hidden, the first tap shows the text and logs false, the second
    // hides it again and logs true.
    QCOMPARE(traces, (QStringList{"updatedShowPassword false", "updatedShowPassword true"}));
    QCOMPARE(shownText(field), QStringLiteral("secret12"));
}

void TestLoginScreen::versionTapFillsTestAccount()
{
    auto* version = control<QPushButton>(*m_app, "versionLabel");
    // A field with text in it can show both kinds of unwanted change, being filled with something
    // else and being emptied.
    typeInto(userNameField(), QStringLiteral("someone"));

    // No test account configured: nothing changes.
    QTest::mouseClick(version, Qt::LeftButton);
    QCOMPARE(shownText(userNameField()), QStringLiteral("someone"));
    QCOMPARE(shownText(passwordField()), QString());

    // A login page built with a test account in the settings offers it.
    AppConfig& config = m_harness->services.get<AppConfig>();
    config.testUserName = QStringLiteral("demo_op1");
    config.testPassword = QStringLiteral("pw12345678");
    // The settings are changed first and the page is built afterwards, as the page already on the
    // stack has no test account. removeAll() leaves no older route below the new one.
    m_app->navigator()->pushNamedAndRemoveUntil(QStringLiteral("login"), QVariant(),
                                                NavigationStack::removeAll());
    QTRY_VERIFY(!m_app->navigator()->isTransitionRunning());
    // The label belongs to the page, so the pointer from before the replacement must not be used
    // again.
    version = control<QPushButton>(*m_app, "versionLabel");
    QTest::mouseClick(version, Qt::LeftButton);
    QCOMPARE(shownText(userNameField()), QStringLiteral("demo_op1"));
    QCOMPARE(shownText(passwordField()), QStringLiteral("pw12345678"));
    QVERIFY(passwordField()->isObscured());
    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"login"});
    // Filling the fields does not sign in; that still takes a tap on the button.
    QVERIFY(m_harness->backend->requests().isEmpty());
}

void TestLoginScreen::backFromSupportKeepsTexts()
{
    QPointer<QWidget> page = m_app->navigator()->currentPage();
    typeInto(userNameField(), QStringLiteral("demo_op1"));
    typeInto(passwordField(), QStringLiteral("secret12"));
    // Puts the page into a state that a new one does not have. If the way back rebuilt the page,
    // the password would be hidden again and the last field check would fail.
    QTest::mouseClick(passwordField()->trailingIcon(), Qt::LeftButton);

    QTest::mouseClick(control<IconButton>(*m_app, "helpButton"), Qt::LeftButton);
    // Compared at once, as the support route is on the stack when the click returns; the way back
    // is polled instead.
    QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"login", "support"}));
    auto* support = qobject_cast<PageScaffold*>(m_app->navigator()->currentPage());
    QVERIFY(support && support->isBackVisible());
    QTest::mouseClick(support->titleBar()->backButton(), Qt::LeftButton);

    QTRY_COMPARE(m_app->navigator()->routeNames(), QStringList{"login"});
    QCOMPARE(m_app->navigator()->currentPage(), page.data());
    QCOMPARE(shownText(userNameField()), QStringLiteral("demo_op1"));
    QCOMPARE(shownText(passwordField()), QStringLiteral("secret12"));
    QVERIFY(!passwordField()->isObscured());
    QVERIFY(m_harness->support->requests().isEmpty());
}

void TestLoginScreen::incompleteConfigurationIsNamedUnderTheForm()
{
    // With complete settings the label is not merely hidden, it does not exist.
    QVERIFY(!m_app->findChild<QLabel*>(QStringLiteral("configHint")));

    AppConfig& config = m_harness->services.get<AppConfig>();
    config.backendHost.clear();
    // Two blanks are not an empty value: the hint expected below names backendHost alone and does
    // not list this key.
    config.storageApiKey = QStringLiteral("  ");
    config.installationFile = QStringLiteral("/etc/xdg/Korvane/korvane-photo.ini");
    m_app->navigator()->pushNamedAndRemoveUntil(QStringLiteral("login"), {},
                                                NavigationStack::removeAll());
    // The replaced login page can linger for a while. Waiting until a single one is left makes
    // sure that the label found next belongs to the page built with the changed settings.
    QTRY_COMPARE(m_app->findChildren<LoginScreen*>().size(), 1);
    auto* hint = m_app->findChild<QLabel*>(QStringLiteral("configHint"));
    QVERIFY(hint);
    QCOMPARE(hint->text(), QStringLiteral("Konfiguration unvollständig: backendHost fehlt – siehe "
                                          "/etc/xdg/Korvane/korvane-photo.ini"));
    QTRY_VERIFY(hint->isVisible());
    auto* page = m_app->navigator()->currentPage();
    const int hintTop = hint->mapTo(page, QPoint(0, 0)).y();
    // Both positions are in page coordinates, where a larger y is further down, so the hint starts
    // below the top of the help icon.
    QVERIFY(hintTop > control<IconButton>(*m_app, "helpButton")->mapTo(page, QPoint(0, 0)).y());

    // A file that cannot be read explains every key it would have set: it is named instead.
    config.installationUnreadable = true;
    // backendHost is still empty at this point, so both hints would apply; the page built here has
    // to show the one about the unreadable file and leave out the key.
    m_app->navigator()->pushNamedAndRemoveUntil(QStringLiteral("login"), {},
                                                NavigationStack::removeAll());
    QTRY_COMPARE(m_app->findChildren<LoginScreen*>().size(), 1);
    // The label is looked up again for each poll, because the pointer used above went with the
    // previous page.
    QTRY_COMPARE(m_app->findChild<QLabel*>(QStringLiteral("configHint"))->text(),
                 QStringLiteral("Konfigurationsdatei nicht lesbar: "
                                "/etc/xdg/Korvane/korvane-photo.ini"));
}

// Generates main() for this test program. The include after it brings in the meta-object code,
// which Qt needs in order to find the private slots.
QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
