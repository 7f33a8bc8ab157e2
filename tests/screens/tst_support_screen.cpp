/*
 * Drives the support form with simulated typing and clicks, then checks what the scripted support
 * peer received and which routes the navigator shows. One harness serves the whole run, while
 * every test function gets its own MyApp with the form already opened from the login's help
 * button. A click on submit ends in field errors without a request, or opens a progress dialog
 * that gives way to the login with a message, or to the form with its texts kept. Scripted
 * answers, spies and captures have to be in place before that click. What the click does itself is
 * compared at once; what depends on the answer is awaited with the QTRY macros.
 */
#include "gui_actions.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/icon_button.h"
#include "screens/login/login_screen.h"
#include "shared/component/button_component.h"
#include "support/app_harness.h"
#include "support/console_capture.h"
#include "utils/loading_utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <memory>

using namespace GuiActions;
using namespace std::chrono_literals;

namespace {

const QString kThanks = QStringLiteral("Danke, gesendet.");
// Expected after a 403 from the support service, in place of any text taken from the answer.
const QString kSessionExpired = QStringLiteral("Anmeldesitzung abgelaufen, bitte erneut anmelden");
// Route names run from the bottom of the stack to the top. Comparing with this list therefore also
// shows that no progress dialog lies above the form.
const QStringList kSupportOpen{"login", "support"};

} // namespace

// QtTest calls init() and cleanup() around each function and each data row, so no row sees the
// texts, routes or bars left by another.
class TestSupportScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void emptyFieldsAreNotSent_data();
    void emptyFieldsAreNotSent();
    void textsSentAsTyped_data();
    void textsSentAsTyped();
    void successShowsMessageOnLogin_data();
    void successShowsMessageOnLogin();
    void failureKeepsTexts_data();
    void failureKeepsTexts();
    void forbiddenAnswerEndsSession();

private:
    void openSupport();
    // Looks the field up on each call instead of keeping a pointer: m_app is replaced for each
    // test, and successShowsMessageOnLogin() opens the form a second time within one app.
    TextFiledComponent* titleField() const
    {
        return control<TextFiledComponent>(*m_app, "titleField");
    }
    TextFiledComponent* descriptionField() const
    {
        return control<TextFiledComponent>(*m_app, "descriptionField");
    }
    ButtonComponent* submitButton() const
    {
        return control<ButtonComponent>(*m_app, "submitButton");
    }
    // Reads the newest recorded request, so call it only once a request has arrived. A body that
    // is not JSON gives an empty object, which fails the comparison instead of crashing.
    QJsonObject sentReport() const
    {
        return QJsonDocument::fromJson(m_harness->support->lastRequest().body).object();
    }

    // Declared before m_app, because members are destroyed in reverse order and the app has to go
    // before the harness it was started from.
    std::unique_ptr<AppHarness> m_harness;
    std::unique_ptr<MyApp> m_app;
};

void TestSupportScreen::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    // A failure here makes QtTest skip the test functions, so an unusable certificate authority
    // shows up as one clear error rather than as many failed requests.
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
}

void TestSupportScreen::init()
{
    // The peers are reset before the app starts, since tests count recorded requests from zero and
    // set answers of their own.
    m_harness->resetPeers();
    m_app = m_harness->startApp();
    // A failed check in here returns only from openSupport(), but QtTest notes the failure and
    // does not run the test function that follows init().
    openSupport();
}

void TestSupportScreen::cleanup()
{
    m_app.reset();
}

void TestSupportScreen::openSupport()
{
    QTest::mouseClick(control<IconButton>(*m_app, "helpButton"), Qt::LeftButton);
    // Compared without waiting: the route has to be on the stack as soon as the click returns.
    QCOMPARE(m_app->navigator()->routeNames(), kSupportOpen);
    // Guards the lines below, which dereference these pointers.
    QVERIFY(titleField() && descriptionField() && submitButton());
    QCOMPARE(shownText(titleField()), QString());
    QCOMPARE(shownText(descriptionField()), QString());
    QCOMPARE(titleField()->errorText(), QString());
    QCOMPARE(descriptionField()->errorText(), QString());
    // The focus belongs to the editor inside the field, not to the field widget, so the operator
    // can type the title without clicking first.
    QCOMPARE(m_app->focusWidget(), titleField()->editor());
}

void TestSupportScreen::layout()
{
    auto* page = qobject_cast<PageScaffold*>(m_app->navigator()->currentPage());
    QCOMPARE(page->title(), QStringLiteral("Support"));
    QVERIFY(page->isBackVisible());
    QCOMPARE(titleField()->labelText(), QStringLiteral("Titel des Problems*"));
    QCOMPARE(descriptionField()->labelText(), QStringLiteral("Beschreibung*"));
    QVERIFY(!titleField()->isMultiline());
    QVERIFY(descriptionField()->isMultiline());
    QCOMPARE(submitButton()->title(), QStringLiteral("Submit"));
    QCOMPARE(submitButton()->fillColor(), MaterialTheme::primary());

    // Two widths show that sizes follow the window. At 1280 the fields are 640 wide and the button
    // 282 (281.6 rounded); at 960 they are 480 and 211 (211.2 rounded).
    for (int windowWidth : {1280, 960}) {
        m_app->resize(windowWidth, 800);
        // The new layout may need a pass of the event loop. Once the first width is right, the
        // others are compared directly.
        QTRY_COMPARE(titleField()->width(), windowWidth / 2);
        QCOMPARE(descriptionField()->width(), windowWidth / 2);
        QCOMPARE(submitButton()->width(), qRound(windowWidth * 0.22));
        QWidget* body = page->body();
        // One pixel of tolerance, because a 211 px button cannot sit exactly in the middle of an
        // even width.
        QTRY_VERIFY(qAbs(offsetFromCentre(titleField(), body).x()) <= 1);
        QVERIFY(qAbs(offsetFromCentre(descriptionField(), body).x()) <= 1);
        QVERIFY(qAbs(offsetFromCentre(submitButton(), body).x()) <= 1);
        // QRect::bottom() is the last row inside the field, hence the extra 1. A field at y 100
        // with height 50 has its bottom at 149; with the next field at 166 the gap is 166 - 149 -
        // 1 = 16.
        QCOMPARE(descriptionField()->y() - titleField()->geometry().bottom() - 1, 16);
        const int formBottom =
            descriptionField()->mapTo(body, QPoint(0, descriptionField()->height())).y();
        // Both edges are mapped to the body, so the gap holds whatever parents the widgets have.
        // The form's edge is already one row past the field, so nothing is subtracted here.
        const int buttonTop = submitButton()->mapTo(body, QPoint(0, 0)).y();
        QCOMPARE(buttonTop - formBottom, 16);
        // The column as a whole sits in the vertical middle.
        const int columnTop = titleField()->mapTo(body, QPoint(0, 0)).y();
        const int columnBottom = buttonTop + submitButton()->height();
        // Each halving drops a fraction on odd sums, so the two middles may differ slightly even
        // when the column is centred.
        QVERIFY(qAbs((columnTop + columnBottom) / 2 - body->height() / 2) <= 2);
    }
}

void TestSupportScreen::emptyFieldsAreNotSent_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("titleError");
    QTest::addColumn<QString>("descriptionError");
    const QString noTitle = QStringLiteral("Bitte geben Sie Ihre ein Titel");
    const QString noDescription = QStringLiteral("Bitte geben Sie Ihre ein Beschreibung");
    // One click has to report both fields, not stop at the first empty one. An empty expected
    // error means that the field shows none.
    QTest::newRow("both empty") << QString() << QString() << noTitle << noDescription;
    QTest::newRow("title only") << "Scanner" << QString() << QString() << noDescription;
    QTest::newRow("description only") << QString() << "Kamera aus" << noTitle << QString();
}

void TestSupportScreen::emptyFieldsAreNotSent()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, titleError);
    QFETCH(QString, descriptionError);
    typeInto(titleField(), title);
    typeInto(descriptionField(), description);

    QTest::mouseClick(submitButton(), Qt::LeftButton);

    QCOMPARE(titleField()->errorText(), titleError);
    QCOMPARE(descriptionField()->errorText(), descriptionError);
    // The field check happens within the click, so an open dialog or a request would already be a
    // failure here.
    QCOMPARE(m_app->navigator()->routeNames(), kSupportOpen); // no progress dialog
    QVERIFY(m_harness->support->requests().isEmpty());
}

void TestSupportScreen::textsSentAsTyped_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QStringList lines;
    for (int i = 1; i <= 12; ++i)
        lines << QStringLiteral("Zeile %1 der Beschreibung").arg(i);
    // Blanks count as text and are not trimmed. The two fields get different lengths, so a swap
    // would show.
    QTest::newRow("blanks only") << "  "
                                 << " ";
    QTest::newRow("distinct texts") << "Titel A"
                                    << "Beschreibung B";
    // Twelve lines, so that the text is longer than the visible part and has to be sent whole.
    QTest::newRow("longer than the eight lines")
        << QStringLiteral("Kamera hängt") << lines.join('\n');
}

void TestSupportScreen::textsSentAsTyped()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    typeInto(titleField(), title);
    typeInto(descriptionField(), description);

    QTest::mouseClick(submitButton(), Qt::LeftButton);

    QTRY_COMPARE(m_harness->support->requests().size(), 1);
    const RecordedRequest request = m_harness->support->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), QByteArray("/camera_web_support"));
    // Title goes out as "subject" and description as "text". Key order does not matter in this
    // comparison, but a missing or additional key fails it.
    QCOMPARE(sentReport(), QJsonObject({{"subject", title}, {"text", description}}));
    QTRY_COMPARE(m_app->navigator()->routeNames(), QStringList{"login"});
}

void TestSupportScreen::successShowsMessageOnLogin_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("thanks") << kThanks;
    // The service's text is shown as sent, never read as markup.
    QTest::newRow("markup") << QStringLiteral("<b>Danke</b> & <a href=\"x\">mehr</a>");
}

void TestSupportScreen::successShowsMessageOnLogin()
{
    QFETCH(QString, message);
    ScriptedAnswer slow = ScriptedAnswer::json(
        QJsonDocument(QJsonObject{{"success", true}, {"message", message}}).toJson());
    // Keeps the request open long enough to examine the progress dialog before the answer closes
    // it.
    slow.delay = 400ms;
    m_harness->support->setAnswer("/camera_web_support", slow);
    typeInto(titleField(), QStringLiteral("Scanner"));
    typeInto(descriptionField(), QStringLiteral("Liest nichts"));

    QTest::mouseClick(submitButton(), Qt::LeftButton);

    // The progress dialog, without a subtitle, covers the form while the request runs.
    QCOMPARE(m_app->navigator()->routeNames(),
             (QStringList{"login", "support", LoadingUtils::routeName()}));
    // Used only up to the wait below, after which the dialog's route is gone.
    QWidget* dialog = m_app->navigator()->topRoute();
    auto* dialogTitle = dialog->findChild<QLabel*>(QStringLiteral("loadingTitle"));
    QVERIFY(dialogTitle);
    QCOMPARE(dialogTitle->text(), QStringLiteral("Wird hochgeladen\u2026"));
    QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("loadingSubTitle")));

    QTRY_COMPARE(m_app->navigator()->routeNames(), QStringList{"login"});
    QVERIFY(qobject_cast<LoginScreen*>(m_app->navigator()->currentPage()));
    QCOMPARE(currentBarText(*m_app), message);
    auto* barText = m_app->messenger()->findChild<QLabel*>(QStringLiteral("messageBarText"));
    QVERIFY(barText && barText->isVisible());
    QCOMPARE(barText->text(), message);
    // text() returns the same string in either format, so the format is checked separately.
    // QLabel's default, Qt::AutoText, would render the "markup" row as rich text.
    QCOMPARE(barText->textFormat(), Qt::PlainText);

    // A new opening starts empty.
    openSupport();
}

void TestSupportScreen::failureKeepsTexts_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<bool>("writesException");
    QTest::newRow("error status") << ScriptedAnswer::json(R"({"message":"down"})", 500) << false;
    QTest::newRow("success false")
        << ScriptedAnswer::json(R"({"success":false,"message":"Nein"})") << false;
    // A success flag alone is not enough: without a message to show on the login, the answer is
    // handled as a failure.
    QTest::newRow("success without message")
        << ScriptedAnswer::json(R"({"success":true})") << false;
    QTest::newRow("connection dropped")
        << ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::DropConnection) << false;
    // The one row whose body cannot be parsed, and the one expected to write an exception to the
    // console.
    QTest::newRow("body not JSON") << ScriptedAnswer::text("Service Unavailable") << true;
}

void TestSupportScreen::failureKeepsTexts()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(bool, writesException);
    m_harness->support->setAnswer("/camera_web_support", answer);
    // Counts bars from before the click, so one that was shown and had already gone would be
    // noticed too; currentBar() alone would miss it.
    QSignalSpy bars(m_app->messenger(), &MessengerHost::barShown);
    ConsoleCapture console;
    typeInto(titleField(), QStringLiteral("Scanner"));
    typeInto(descriptionField(), QStringLiteral("Liest nichts"));

    QTest::mouseClick(submitButton(), Qt::LeftButton);
    QCOMPARE(m_app->navigator()->routeNames().size(), 3); // dialog open

    QTRY_COMPARE(m_app->navigator()->routeNames(), kSupportOpen);
    // At least one: the network stack itself resends a request whose connection dropped.
    const qsizetype sent = m_harness->support->requests().size();
    QVERIFY(sent >= 1);
    QCOMPARE(shownText(titleField()), QStringLiteral("Scanner"));
    QCOMPARE(shownText(descriptionField()), QStringLiteral("Liest nichts"));
    QVERIFY(!m_app->messenger()->currentBar());
    QVERIFY(bars.isEmpty());
    // Compared with the flag in both directions: the other rows must not write the exception line.
    QCOMPARE(console.text().contains(QStringLiteral("Exception caught: ")), writesException);

    // The operator can try again.
    QTest::mouseClick(submitButton(), Qt::LeftButton);
    // Measured against the earlier count, since the first attempt may have recorded more than one
    // request.
    QTRY_VERIFY(m_harness->support->requests().size() > sent);
    // Waits for the second attempt to fail as well, so that cleanup() does not remove the app
    // during a request.
    QTRY_COMPARE(m_app->navigator()->routeNames(), kSupportOpen);
}

void TestSupportScreen::forbiddenAnswerEndsSession()
{
    // The body is valid JSON, so the status alone has to end the session.
    m_harness->support->setAnswer("/camera_web_support", ScriptedAnswer::json("{}", 403));
    typeInto(titleField(), QStringLiteral("Scanner"));
    typeInto(descriptionField(), QStringLiteral("Liest nichts"));

    QTest::mouseClick(submitButton(), Qt::LeftButton);

    QTRY_COMPARE(currentBarText(*m_app), kSessionExpired);
    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"login"}); // dialog gone too
    QVERIFY(qobject_cast<LoginScreen*>(m_app->navigator()->currentPage()));
}

QTEST_MAIN(TestSupportScreen)
#include "tst_support_screen.moc"
