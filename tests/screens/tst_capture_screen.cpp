/*
 * Drives the photo capture screen with clicks and keys while a scripted peer plays the camera,
 * then checks the photo held, the widgets shown, the open routes and the message bars. The signal
 * captureEnded is what most tests wait on: its flag tells whether the answer put a photo on
 * screen. Where one shot at a time is enough, the fixture's capture() clicks and waits; tests that
 * need a look at the screen while an answer is out, or several answers out at once, click for
 * themselves and keep their own spy. Peers and application are renewed around each test function,
 * so request counts start at zero.
 */
#include "capture_screen_fixture.h"
#include "gui_actions.h"
#include "support/future_outcome.h"

#include "platform/state/provider_scope.h"
#include "platform/widgets/circular_progress_indicator.h"
#include "platform/widgets/focus_ring.h"
#include "platform/widgets/icon_button.h"
#include "platform/widgets/page_scaffold.h"
#include "platform/widgets/title_bar.h"
#include "providers/get_camera_provider.h"
#include "screens/camera_file_upload/review_panel.h"
#include "screens/home/home_screen.h"

#include <QBuffer>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace std::chrono_literals;
using GuiActions::currentBarText;

// The photo capture screen against the scripted capture peer: its layout, taking a photo for
// review, answers that bring none, answers that arrive late or out of order, a 403, and the
// keyboard.
class TestCaptureScreen : public QObject, private CaptureScreenFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyStateLayout();
    void captureShowsPhotoForReview();
    void unsuccessfulCaptureChangesNothing_data();
    void unsuccessfulCaptureChangesNothing();
    void captureShowsBusyUntilAnswered_data();
    void captureShowsBusyUntilAnswered();
    void newestShotWins();
    void answersOvertakenWhileDecodingAreNotDecoded();
    void forbiddenCaptureEndsSession();
    void lateAnswerAfterBackIsDropped();
    void keyboardCapturesAndConfirms();
};

void TestCaptureScreen::initTestCase()
{
    startHarness();
}

// Runs before each data row as well, so the rows cannot affect one another.
void TestCaptureScreen::init()
{
    startApp();
}

void TestCaptureScreen::cleanup()
{
    stopApp();
}

void TestCaptureScreen::emptyStateLayout()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(3, 4);
    QVERIFY(screen);
    QCOMPARE(screen->title(), QStringLiteral("Bild aufnehmen"));
    QVERIFY(screen->isBackVisible());

    auto* number = find<QLabel>(screen, "photoNumberLabel");
    QCOMPARE(number->text(), QStringLiteral("Fotonummer: 3"));
    QVERIFY(number->font().bold());
    QCOMPARE(number->font().pixelSize(), 16);

    auto* area = find<CaptureArea>(screen, "captureArea");
    QVERIFY(area->isVisible());
    QCOMPARE(area->accessibleName(), QStringLiteral("Zum Fotografieren anklicken"));
    // Shares of the 1280x800 window: 1280 * 0.22 = 281.6 rounds to 282, and 800 * 0.7 is 560.
    QCOMPARE(area->size(), QSize(qRound(1280 * 0.22), qRound(800 * 0.7)));
    QVERIFY(!find<ReviewPanel>(screen, "reviewPanel")->isVisible());

    // "Weiter" alone, grey and inert; the row is only as wide as it.
    auto* retake = find<ButtonComponent>(screen, "retakeButton");
    auto* next = find<ButtonComponent>(screen, "continueButton");
    QVERIFY(!retake->isVisible());
    QVERIFY(next->isVisible());
    QCOMPARE(next->title(), QStringLiteral("Weiter"));
    QVERIFY(!next->hasAction());
    QCOMPARE(next->width(), qRound(1280 * 0.22));
    QCOMPARE(find<QWidget>(screen, "buttonRow")->width(), next->width());
    // Both positions are mapped to the screen first, since x() and y() count from a widget's own
    // parent and the two need not share one. The result is the gap from the area's lower edge to
    // the button's top.
    QCOMPARE(next->mapTo(screen, QPoint()).y() -
                 (area->mapTo(screen, QPoint()).y() + area->height()),
             10);
    QTest::mouseClick(next, Qt::LeftButton);
    // Home, userDetails and the capture screen: the click on the inert button neither opened nor
    // closed a page.
    QCOMPARE(routes().size(), 3);

    // The shares follow the window: 1000 * 0.22 = 220 and 600 * 0.7 = 420. The new layout may take
    // a turn of the event loop, hence the retrying compare.
    m_app->resize(1000, 600);
    QTRY_COMPARE(area->size(), QSize(220, 420));
    QCOMPARE(next->width(), 220);
}

void TestCaptureScreen::captureShowsPhotoForReview()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(1, 4);
    const Photo red = photo(Qt::red);
    m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(red.answer));

    QVERIFY(capture(screen));
    QCOMPARE(m_harness->capture->requests().size(), 1);
    QCOMPARE(m_harness->capture->lastRequest().method, QByteArray("POST"));
    QCOMPARE(screen->capturedImage(), red.jpeg); // kept exactly as received

    auto* panel = find<ReviewPanel>(screen, "reviewPanel");
    QVERIFY(panel->isVisible());
    QVERIFY(!find<CaptureArea>(screen, "captureArea")->isVisible());
    QCOMPARE(panel->width(), 800 / 2); // half the screen height
    QVERIFY(!panel->image().isNull());
    // Samples one pixel 4 px in from the right edge at half height, so the photo has to reach that
    // far across its rectangle. The threshold replaces an exact 255 because JPEG and scaling both
    // shift colours slightly.
    const QImage shown = panel->grab(panel->photoRect()).toImage();
    QVERIFY(qRed(shown.pixel(shown.width() - 4, shown.height() / 2)) > 200);

    auto* retake = find<ButtonComponent>(screen, "retakeButton");
    auto* next = find<ButtonComponent>(screen, "continueButton");
    QVERIFY(retake->isVisible() && retake->hasAction());
    QCOMPARE(retake->title(), QStringLiteral("Neues Bild aufnehmen"));
    QCOMPARE(retake->width(), qRound(1280 * 0.22));
    QVERIFY(next->hasAction());
    // QRect::right() is left + width - 1, so one more has to come off for the true gap. A retake
    // button at x 0 and 282 wide has right() 281; with the next button at 312 that gives 312 - 281
    // - 1 = 30.
    QCOMPARE(next->x() - retake->geometry().right() - 1, 30);

    // The panel does not react; a retake replaces the photo.
    QTest::mouseClick(panel, Qt::LeftButton);
    const Photo blue = photo(Qt::blue);
    m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(blue.answer));
    QVERIFY(capture(screen));
    // One request for the first photo and one for the retake; a click on the panel that took a
    // photo would have made it three. With the capture area hidden, capture() pressed the retake
    // button this time.
    QCOMPARE(m_harness->capture->requests().size(), 2);
    QCOMPARE(screen->capturedImage(), blue.jpeg);
}

// Each row is an answer that must not yield a photo. Several of them carry a perfectly good one,
// so that only the detail named by the row can be the reason for the refusal.
void TestCaptureScreen::unsuccessfulCaptureChangesNothing_data()
{
    const QByteArray good = photo(Qt::green).base64();
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::newRow("success false")
        << ScriptedAnswer::json(R"({"success":false,"path":")" + good + "\"}");
    QTest::newRow("success absent") << ScriptedAnswer::json(R"({"path":")" + good + "\"}");
    // Only a JSON boolean counts as success; the text "true" does not.
    QTest::newRow("success as text")
        << ScriptedAnswer::json(R"({"success":"true","path":")" + good + "\"}");
    QTest::newRow("no path") << ScriptedAnswer::json(R"({"success":true})");
    QTest::newRow("path null") << ScriptedAnswer::json(R"({"success":true,"path":null})");
    QTest::newRow("bad base64") << ScriptedAnswer::json(R"({"success":true,"path":"@@@@"})");
    // Valid base64 this time, so the refusal has to come from looking at the decoded bytes.
    QTest::newRow("base64 of no image") << ScriptedAnswer::json(
        R"({"success":true,"path":")" + QByteArray("not a photo").toBase64() + "\"}");
    // Damaged photos are refused like any other bad answer: the photo would be uploaded as is.
    const QByteArray jpeg = photo(Qt::green).jpeg;
    const qsizetype scan = jpeg.indexOf("\xFF\xDA");
    // Keeps the headers and half of what follows the start-of-scan marker, then closes with the
    // end-of-image marker, so the bytes still begin and end like a whole JPEG. With 1000 bytes and
    // the marker at 600, 600 + 200 = 800 are kept and 2 added.
    const QByteArray cut = jpeg.left(scan + (jpeg.size() - scan) / 2) + "\xFF\xD9";
    QTest::newRow("photo cut short")
        << ScriptedAnswer::json(R"({"success":true,"path":")" + cut.toBase64() + "\"}");
    // An intact picture that Qt can decode, refused for its format alone.
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    picture.save(&pngBuffer, "png");
    QTest::newRow("PNG photo") << ScriptedAnswer::json(R"({"success":true,"path":")" +
                                                       png.toBase64() + "\"}");
    // The body would be accepted with status 200, so the status must be looked at before the
    // content.
    QTest::newRow("status 500") << ScriptedAnswer::json(
        R"({"success":true,"path":")" + good + "\"}", 500);
    QTest::newRow("not JSON") << ScriptedAnswer::text("ok");
    QTest::newRow("JSON array") << ScriptedAnswer::json("[1,2]");
    QTest::newRow("connection dropped")
        << ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::DropConnection);
}

// Plays the same bad answer twice, before there is a photo and after one, because the second case
// has something to lose.
void TestCaptureScreen::unsuccessfulCaptureChangesNothing()
{
    QFETCH(ScriptedAnswer, answer);
    IndustrialCameraFileUploadScreen* screen = openCapture(1, 1);
    auto* area = find<CaptureArea>(screen, "captureArea");
    auto* panel = find<ReviewPanel>(screen, "reviewPanel");
    auto* next = find<ButtonComponent>(screen, "continueButton");

    // Without a photo: still the capture area, "Weiter" inert, no message.
    m_harness->capture->setAnswer("/CaptureImage", answer);
    QVERIFY(!capture(screen));
    QVERIFY(area->isVisible() && !panel->isVisible());
    QVERIFY(!screen->capturedImage());
    QVERIFY(!next->hasAction());

    // With a photo: a failed retake keeps it, and "Weiter" stays active.
    const Photo red = photo(Qt::red);
    m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(red.answer));
    QVERIFY(capture(screen));
    // Taken before the failed retake, to show afterwards that the picture on the panel was not
    // redrawn from other data.
    const QImage before = panel->image();
    m_harness->capture->setAnswer("/CaptureImage", answer);
    QVERIFY(!capture(screen));
    QCOMPARE(screen->capturedImage(), red.jpeg);
    QCOMPARE(panel->image(), before);
    QVERIFY(panel->isVisible() && next->hasAction());

    // Checked last so that both rounds are covered: no page was opened or closed, and neither
    // failure raised a message bar.
    QCOMPARE(routes().size(), 3);
    QCOMPARE(m_bars->count(), 0);
}

// The spinner that shows a capture under way, in the capture area or over the photo.
static bool showsBusy(const QWidget* where)
{
    // Direct children only, so a spinner nested deeper in another control is not taken for this
    // one. False also when there is no spinner yet.
    const auto* spinner =
        where->findChild<CircularProgressIndicator*>(QString(), Qt::FindDirectChildrenOnly);
    return spinner && spinner->isVisible() && spinner->isSpinning();
}

void TestCaptureScreen::captureShowsBusyUntilAnswered_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<bool>("photoShown");
    ScriptedAnswer shot = ScriptedAnswer::json(AppHarness::captureAnswer());
    ScriptedAnswer refused = ScriptedAnswer::json(R"({"success":false})");
    ScriptedAnswer notJson = ScriptedAnswer::text("<html>busy</html>");
    // Loops over pointers so that the delay lands in the three variables themselves, before the
    // rows below copy them. 600 ms leaves time to see the spinner, and for the screenshot, which
    // waits 350 ms of its own.
    for (ScriptedAnswer* answer : {&shot, &refused, &notJson})
        answer->delay = 600ms;
    QTest::newRow("photo") << shot << true;
    QTest::newRow("refused") << refused << false;
    QTest::newRow("not JSON") << notJson << false;
}

void TestCaptureScreen::captureShowsBusyUntilAnswered()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(bool, photoShown);
    IndustrialCameraFileUploadScreen* screen = openCapture(1, 1);
    QSignalSpy ended(screen, &IndustrialCameraFileUploadScreen::captureEnded);
    auto* area = find<CaptureArea>(screen, "captureArea");
    m_harness->capture->setAnswer("/CaptureImage", answer);
    QVERIFY(!showsBusy(area));

    QTest::mouseClick(area, Qt::LeftButton);
    // No retry here: the spinner must be up by the time the click has been handled, not at some
    // later turn of the event loop.
    QVERIFY(showsBusy(area));
    if (photoShown)
        GuiActions::saveScreenshot(m_app.get(), QStringLiteral("busy-capture"));
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().toBool(), photoShown);
    QCOMPARE(bool(screen->capturedImage()), photoShown);
    QVERIFY(!showsBusy(area));
    // After a success the panel has taken the area's place, so both are checked for a spinner left
    // running.
    QVERIFY(!showsBusy(find<ReviewPanel>(screen, "reviewPanel")));
    QCOMPARE(m_bars->count(), 0); // a failed capture still says nothing
}

void TestCaptureScreen::newestShotWins()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(1, 1);
    QSignalSpy ended(screen, &IndustrialCameraFileUploadScreen::captureEnded);
    auto* area = find<CaptureArea>(screen, "captureArea");
    auto* panel = find<ReviewPanel>(screen, "reviewPanel");

    // The first tap is answered last, after the second tap's photo is on screen.
    const Photo older = photo(Qt::red);
    ScriptedAnswer late = ScriptedAnswer::json(older.answer);
    late.delay = 800ms;
    m_harness->capture->setAnswer("/CaptureImage", late);
    QTest::mouseClick(area, Qt::LeftButton);
    // The first request must have reached the peer before the scripted answer is replaced below;
    // otherwise the first tap could be given the second tap's photo.
    QTRY_COMPARE(m_harness->capture->requests().size(), 1);

    const Photo newer = photo(Qt::blue);
    m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(newer.answer));
    QTest::mouseClick(area, Qt::LeftButton);
    // The first end belongs to the second tap: its answer has no delay, while the other is held
    // back for 800 ms.
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(screen->capturedImage(), newer.jpeg);
    // The first tap is still out: the photo under review shows the wait.
    QVERIFY(showsBusy(panel));
    GuiActions::saveScreenshot(m_app.get(), QStringLiteral("busy-retake"));

    QTRY_COMPARE(ended.count(), 2);
    // The overtaken shot still reports its end, with false because its photo was not shown. A
    // listener can thus count one end per tap.
    QCOMPARE(ended.at(1).first().toBool(), false);
    QCOMPARE(m_harness->capture->requests().size(), 2);
    QCOMPARE(screen->capturedImage(), newer.jpeg);
    const QImage shown = panel->image();
    QVERIFY(qBlue(shown.pixel(shown.width() - 4, shown.height() / 2)) > 200);
    QVERIFY(!showsBusy(panel));
}

// The screen's own decode pool is held, never the global one, which painting needs.
void TestCaptureScreen::answersOvertakenWhileDecodingAreNotDecoded()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(1, 1);
    QSignalSpy ended(screen, &IndustrialCameraFileUploadScreen::captureEnded);
    auto* area = find<CaptureArea>(screen, "captureArea");
    // Starts with nothing to acquire, so the job below sits in the decode pool until release() is
    // called.
    QSemaphore held;
    // A failing check returns from the function at once; the guard then lets the blocker go, which
    // would otherwise hold the pool for good. Declared after the semaphore, it runs before that is
    // destroyed.
    auto release = qScopeGuard([&held] { held.release(); });
    QFuture<void> blocker = QtConcurrent::run(&screen->decodePool(), [&held] { held.acquire(); });

    const Photo photos[] = {photo(Qt::red), photo(Qt::green), photo(Qt::blue)};
    for (const Photo& shot : photos) {
        m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(shot.answer));
        QTest::mouseClick(area, Qt::LeftButton);
        // Waiting for each request ties each photo to its own tap. The pointer difference is the
        // index, so the loop waits for 1, 2 and then 3 requests.
        QTRY_COMPARE(m_harness->capture->requests().size(), int(&shot - photos) + 1);
    }
    // Whatever order they arrive in, the first waits for the pool and of the other two only
    // the newer shot waits behind it: the older is left aside without being decoded.
    QTRY_COMPARE(ended.count(), 1);
    // With the pool held nothing can have been decoded, so an end reported now can only be that of
    // a shot given up undecoded.
    QCOMPARE(ended.at(0).first().toBool(), false);
    QVERIFY(!screen->capturedImage());

    // The guard is dismissed first because the release is done by hand here; it would release a
    // second time at the end of the function.
    release.dismiss();
    held.release();
    // The job refers to the semaphore on this stack frame, so it has to finish before the function
    // returns.
    blocker.waitForFinished();
    QTRY_COMPARE(ended.count(), 3);
    // The newest shot is the one left for review, even if an older one was shown on the way.
    QCOMPARE(screen->capturedImage(), photos[2].jpeg);
    QVERIFY(!screen->isCapturing());
}

void TestCaptureScreen::forbiddenCaptureEndsSession()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(2, 4);
    QSignalSpy ended(screen, &IndustrialCameraFileUploadScreen::captureEnded);
    m_harness->capture->setAnswer("/CaptureImage",
                                  ScriptedAnswer::json(R"({"success":false})", 403));
    // Clicked directly rather than through capture(), which would wait its full 5 seconds for an
    // end that a 403 does not report.
    QTest::mouseClick(find<CaptureArea>(screen, "captureArea"), Qt::LeftButton);

    // The whole stack gives way to the login page, Home included, so going back cannot lead into
    // the ended session. Compare the status 500 row above, which leaves the routes alone.
    QTRY_COMPARE(routes(), QStringList{"login"});
    QCOMPARE(currentBarText(*m_app),
             QStringLiteral("Anmeldesitzung abgelaufen, bitte erneut anmelden"));
    QCOMPARE(ended.count(), 0);
}

void TestCaptureScreen::lateAnswerAfterBackIsDropped()
{
    // A QPointer turns null when the screen is deleted, which is how the test learns that the late
    // answer has nobody left to go to.
    QPointer<IndustrialCameraFileUploadScreen> screen = openCapture(1, 4);
    ScriptedAnswer late = ScriptedAnswer::json(photo(Qt::red).answer);
    late.delay = 300ms;
    m_harness->capture->setAnswer("/CaptureImage", late);
    QTest::mouseClick(find<CaptureArea>(screen, "captureArea"), Qt::LeftButton);
    // Going back before the request is out would leave no late answer to test.
    QTRY_COMPARE(m_harness->capture->requests().size(), 1);

    QTest::mouseClick(screen->titleBar()->backButton(), Qt::LeftButton);
    QTRY_COMPARE(routes(), (QStringList{"Home", "userDetails"}));
    QTRY_VERIFY(screen.isNull());

    // A request sent now, answered later than the first, tells when the first has arrived.
    late.delay = 600ms;
    m_harness->capture->setAnswer("/CaptureImage", late);
    QWidget* details = m_app->navigator()->currentPage();
    auto probe = watchFuture(
        ProviderScope::read<GetCameraProvider>(details).getCameraImageApiProvider(), this);
    QTRY_VERIFY_WITH_TIMEOUT(probe->ended, 5000);
    // Makes sure the probe brought a real photo answer; a probe that failed early would say
    // nothing about the first answer's arrival.
    QVERIFY(probe->value && probe->value->path);
    // Lets handling that is still queued for the first answer run, so that any effect it has would
    // show in the checks below.
    QCoreApplication::processEvents();

    QCOMPARE(routes(), (QStringList{"Home", "userDetails"}));
    QCOMPARE(m_app->navigator()->currentPage(), details);
    QCOMPARE(m_bars->count(), 0);
}

void TestCaptureScreen::keyboardCapturesAndConfirms()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(1, 1);
    QSignalSpy ended(screen, &IndustrialCameraFileUploadScreen::captureEnded);
    auto* hint = find<QLabel>(screen, "keyHint");
    QCOMPARE(hint->text(), QStringLiteral("Leertaste: Foto aufnehmen"));

    // Enter does nothing without a photo; Space takes one, and another.
    QTest::keyClick(screen, Qt::Key_Return);
    QTest::keyClick(screen, Qt::Key_Space);
    QTRY_COMPARE(ended.count(), 1);
    QTest::keyClick(screen, Qt::Key_Space);
    QTRY_COMPARE(ended.count(), 2);
    // Two presses of Space, two photos. The empty storage peer shows that the Enter before them
    // uploaded nothing.
    QCOMPARE(m_harness->capture->requests().size(), 2);
    QVERIFY(m_harness->storage->requests().isEmpty());
    QCOMPARE(hint->text(), QStringLiteral("Leertaste: Neues Bild aufnehmen · Eingabe: Weiter"));

    // The keys do what the hint says whatever has focus: Space on a focused "Weiter" (reached
    // with Shift+Tab, its ring showing) retakes instead of uploading, and Space on the focused
    // back arrow takes a photo too (Escape goes back).
    auto* next = find<ButtonComponent>(screen, "continueButton");
    auto* retake = find<ButtonComponent>(screen, "retakeButton");
    auto* back = find<IconButton>(screen, "backButton");
    next->setFocus(Qt::BacktabFocusReason);
    QVERIFY(FocusRing::around(next));
    QTest::keyClick(next, Qt::Key_Space);
    QTRY_COMPARE(ended.count(), 3);
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Space);
    QTRY_COMPARE(ended.count(), 4);
    QCOMPARE(m_harness->capture->requests().size(), 4);
    QVERIFY(m_harness->storage->requests().isEmpty());
    QCOMPARE(routes(), (QStringList{"Home", "userDetails", "indusrtialCamera"}));

    // Enter on a focused "Neues Bild aufnehmen" confirms the photo, as the hint says.
    retake->setFocus(Qt::TabFocusReason);
    // An ordinary button would answer Enter with its own click, here a fifth photo. One upload and
    // still four capture requests show that the screen handled the key instead. As photo 1 of 1 it
    // is also the last, so the stack goes back to Home.
    QTest::keyClick(retake, Qt::Key_Return);
    QTRY_COMPARE(routes(), QStringList{"Home"});
    QCOMPARE(m_harness->storage->requests().size(), 1);
    QCOMPARE(m_harness->capture->requests().size(), 4);

    // The upload closed the earlier screen, so its pointer is replaced before it is used again.
    screen = openCapture(1, 1);
    // Escape is sent only once the page has settled, so that the key does not fall into the
    // opening transition.
    QTRY_VERIFY(!m_app->navigator()->isTransitionRunning());
    QTest::keyClick(screen, Qt::Key_Escape);
    QTRY_COMPARE(routes(), (QStringList{"Home", "userDetails"}));
}

QTEST_MAIN(TestCaptureScreen)
#include "tst_capture_screen.moc"
