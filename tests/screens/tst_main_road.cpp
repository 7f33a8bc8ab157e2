/*
 * Plays the operator with simulated clicks and key presses while scripted peers answer the HTTP
 * requests, and runs the same road once per data row. The harness lives for the whole class but
 * the application for one row, so each row first resets peers and preferences, then scripts its
 * answers, then starts the application. The road is checked twice: by route names and widgets
 * while the screens change, and at the end by the requests the peers recorded and the developer
 * log.
 */
#include "gui_actions.h"
#include "peers/multipart_form_reader.h"
#include "support/app_harness.h"
#include "support/developer_log_capture.h"

#include "platform/messages/messenger_host.h"
#include "screens/camera_file_upload/capture_area.h"
#include "screens/camera_file_upload/industrial_camera_file_upload_screen.h"
#include "screens/home/home_screen.h"
#include "shared/component/button_component.h"
#include "shared/component/textfield_component.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using namespace GuiActions;

// The operator's whole road, through the real screens against the scripted services: splash,
// sign in, fetch the next product, review it, take and upload its photos, and land on Home again.
class TestMainRoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void photographOneProduct_data();
    void photographOneProduct();

private:
    // Names run from the bottom route to the top one, so comparing the whole list also shows that
    // nothing is left underneath.
    QStringList routes() const { return m_app->navigator()->routeNames(); }

    // Declared before m_app and so destroyed after it: the application runs on what the harness
    // provides.
    std::unique_ptr<AppHarness> m_harness;
    std::unique_ptr<MyApp> m_app;
};

void TestMainRoad::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
}

void TestMainRoad::photographOneProduct_data()
{
    // ovp goes into the product answer and decides the number of photos; total is only the
    // expectation and is never sent.
    QTest::addColumn<QByteArray>("ovp");
    QTest::addColumn<int>("total");
    QTest::newRow("one photo") << QByteArray("Yes") << 1;
    QTest::newRow("four photos") << QByteArray("No") << 4;
}

void TestMainRoad::photographOneProduct()
{
    QFETCH(QByteArray, ovp);
    QFETCH(int, total);
    // The counts at the end cover all recorded requests, so nothing of the previous row may
    // remain.
    m_harness->resetPeers();
    m_harness->clearPreferences();
    m_harness->backend->setAnswer("/app/login_auth",
                                  ScriptedAnswer::json(AppHarness::loginAnswer(42, "tok-42")));
    m_harness->backend->setAnswer("/app/image_check_desktop",
                                  ScriptedAnswer::json(AppHarness::productAnswer(ovp, "L-100")));
    // Slow enough to see the progress dialog of each upload.
    ScriptedAnswer stored = ScriptedAnswer::json(R"({"success":true})");
    stored.delay = 150ms;
    m_harness->storage->setAnswer("/upload", stored);
    DeveloperLogCapture log;
    m_app.reset(); // one root at a time: it binds the process-wide navigation key
    m_app = m_harness->startApp(false, 0ms, 200ms);
    // Created before the first click, so bars.first() below is the first message of the whole
    // road: an earlier one would fail that check.
    QSignalSpy bars(m_app->messenger(), &MessengerHost::barShown);

    // 1. The splash builds the HTTP clients and gives way to the login after its wait; sign in.
    QCOMPARE(routes(), QStringList{"splash"});
    QTRY_COMPARE_WITH_TIMEOUT(routes(), QStringList{"login"}, 10000);
    QTest::keyClicks(control<TextFiledComponent>(*m_app, "userNameField")->editor(), "demo_op1");
    QTest::keyClicks(control<TextFiledComponent>(*m_app, "passwordField")->editor(), "pass:word");
    QTest::mouseClick(control<ButtonComponent>(*m_app, "loginButton"), Qt::LeftButton);
    QTRY_COMPARE(routes(), QStringList{"Home"});

    // 2. The next product, then its details.
    QTest::mouseClick(control<ButtonComponent>(*m_app, "nextButton"), Qt::LeftButton);
    // The inner parentheses keep the list's commas from splitting the macro's arguments.
    QTRY_COMPARE(routes(), (QStringList{"Home", "userDetails"}));
    QCOMPARE(control<QLabel>(*m_app, "lagerNumberLabel")->text(),
             QStringLiteral("Lager Nummer : L-100"));
    QTest::mouseClick(control<ButtonComponent>(*m_app, "nextButton"), Qt::LeftButton);
    QTRY_COMPARE(routes(), (QStringList{"Home", "userDetails", "indusrtialCamera"}));

    // 3. Each photo: capture, review, upload; each in its own colour to tell them apart.
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow};
    QList<QByteArray> jpegs;
    // Counts from 1 like the label on the page; the fourth photo takes colours.at(3), so a row can
    // ask for four photos at most.
    for (int current = 1; current <= total; ++current) {
        auto* screen =
            qobject_cast<IndustrialCameraFileUploadScreen*>(m_app->navigator()->currentPage());
        QVERIFY(screen);
        QCOMPARE(control<QLabel>(*m_app, "photoNumberLabel")->text(),
                 QStringLiteral("Fotonummer: %1").arg(current));
        QByteArray jpeg;
        // captureAnswer() fills jpeg during this call, so the picture can be kept only afterwards.
        m_harness->capture->setAnswer(
            "/CaptureImage",
            ScriptedAnswer::json(AppHarness::captureAnswer(&jpeg, colours.at(current - 1))));
        jpegs << jpeg;

        // The spy must exist before the click, or a quick signal would be missed.
        QSignalSpy captured(screen, &IndustrialCameraFileUploadScreen::captureEnded);
        QTest::mouseClick(control<CaptureArea>(*m_app, "captureArea"), Qt::LeftButton);
        QVERIFY(captured.wait());
        QCOMPARE(captured.first().first().toBool(), true);

        QTest::mouseClick(control<ButtonComponent>(*m_app, "continueButton"), Qt::LeftButton);
        // Compared without waiting: the click itself has to open the dialog.
        QCOMPARE(routes().last(), QStringLiteral("loadingDialog"));
        // The subtitle is there only while another photo follows: with four photos at 1, 2 and 3,
        // with one photo not at all.
        const bool turnHint = m_app->navigator()->topRoute()->findChild<QLabel*>(
                                  QStringLiteral("loadingSubTitle")) != nullptr;
        QCOMPARE(turnHint, current < total);
        if (current < total) {
            // Each photo's page has the same route name, so only the changed pointer tells that
            // the next one is in place.
            QTRY_VERIFY(m_app->navigator()->currentPage() != screen &&
                        !routes().contains(QStringLiteral("loadingDialog")));
            QCOMPARE(routes(), (QStringList{"Home", "userDetails", "indusrtialCamera"}));
        }
    }

    // 4. Back on a fresh Home for the same user, with nothing below it.
    QTRY_COMPARE(routes(), QStringList{"Home"});
    auto* home = qobject_cast<HomeScreen*>(m_app->navigator()->currentPage());
    QVERIFY(home);
    QCOMPARE(home->userId(), QStringLiteral("42"));
    QVERIFY(!home->isBackVisible());
    QCOMPARE(bars.first().first().toString(), QStringLiteral("Datei erfolgreich hochgeladen"));

    // What the services saw.
    const RecordedRequest check = m_harness->backend->lastRequest();
    // The last backend request is still the product check, so nothing went there during capture
    // and upload.
    QCOMPARE(check.path(), QByteArray("/app/image_check_desktop"));
    QCOMPARE(check.body, QByteArray(R"({"user_id":"42"})"));
    QCOMPARE(check.header("token"), QByteArray("tok-42"));
    QCOMPARE(m_harness->capture->requests().size(), total);
    const QList<RecordedRequest> uploads = m_harness->storage->requests();
    QCOMPARE(uploads.size(), total);
    for (int i = 0; i < total; ++i) {
        const RecordedRequest& upload = uploads.at(i);
        QCOMPARE(upload.query(), QByteArray("lager=L-100"));
        const MultipartFormReader::Result form =
            MultipartFormReader::read(upload.header("Content-Type"), upload.body);
        QVERIFY2(form.ok, qPrintable(form.error));
        QCOMPARE(form.parts.size(), 1);
        QCOMPARE(form.parts.first().fileName,
                 std::optional<QString>(QStringLiteral("P%1.jpg").arg(i + 1)));
        // Same bytes in the same order: the picture is uploaded as captured, not encoded again.
        QVERIFY(form.parts.first().content == jpegs.at(i));
        QVERIFY(log.lines().contains(
            QStringLiteral("Log totalFileCount  %1 currentFileCount %2").arg(total).arg(i + 1)));
    }
    // A failed check returns before this line; the reset at the top of the next row covers that
    // case.
    m_app.reset();
}

QTEST_MAIN(TestMainRoad)
#include "tst_main_road.moc"
