/*
 * Drives the upload of a captured photo with simulated mouse clicks and judges it from the
 * outside. Each case opens the capture screen at a given photo position, takes a picture, clicks
 * continueButton and then compares the route stack, the shown bars, the developer log or the
 * requests that the storage peer recorded. The harness is started once for the whole class, the
 * application anew for each data row. A scripted answer has to be in place before the click that
 * sends its request.
 */
#include "capture_screen_fixture.h"
#include "gui_actions.h"
#include "support/developer_log_capture.h"
#include "support/future_outcome.h"

#include "platform/widgets/page_scaffold.h"
#include "screens/camera_file_upload/review_panel.h"
#include "screens/home/home_screen.h"

#include <QLabel>
#include <QPointer>

#include <algorithm>

using namespace std::chrono_literals;
using GuiActions::currentBarText;

// Uploading from the photo capture screen against the scripted capture and storage peers:
// the progress dialog and the numbered file, the way on to the next photo or home, and a
// failed upload that keeps the photo for another try.
class TestCaptureUpload : public QObject, private CaptureScreenFixture {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: this one runs once, init() and cleanup() run around each
    // test function and, where there is a table, around each of its rows.
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data only fills the table for the slot of the same name without the
    // suffix; it is not run as a test itself.
    void uploadShowsDialogAndSendsNumberedFile_data();
    void uploadShowsDialogAndSendsNumberedFile();
    void uploadOfTwoOfFourOpensPhotoThree();
    void lastUploadClearsStackToHome();
    void failedUploadKeepsPhotoForRetry_data();
    void failedUploadKeepsPhotoForRetry();
};

void TestCaptureUpload::initTestCase()
{
    startHarness();
}

void TestCaptureUpload::init()
{
    startApp();
}

void TestCaptureUpload::cleanup()
{
    stopApp();
}

void TestCaptureUpload::uploadShowsDialogAndSendsNumberedFile_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    // Expected to be true while photos remain after this one: 3 of 4 has a hint, 4 of 4 and 1 of 1
    // have none.
    QTest::addColumn<bool>("turnHint");
    QTest::newRow("1 of 4") << 1 << 4 << true;
    QTest::newRow("3 of 4") << 3 << 4 << true;
    QTest::newRow("4 of 4") << 4 << 4 << false;
    QTest::newRow("1 of 1") << 1 << 1 << false;
}

void TestCaptureUpload::uploadShowsDialogAndSendsNumberedFile()
{
    QFETCH(int, current);
    QFETCH(int, total);
    QFETCH(bool, turnHint);
    IndustrialCameraFileUploadScreen* screen = openCapture(current, total);
    const Photo red = photo(Qt::red);
    m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(red.answer));
    // The delay keeps the upload pending, so the dialog is still open while its subtitle is
    // examined.
    ScriptedAnswer slow = ScriptedAnswer::json(R"({"success":true})");
    slow.delay = 300ms;
    m_harness->storage->setAnswer("/upload", slow);
    // Taken as a baseline, so that the two later comparisons count only connections opened by this
    // case.
    const int connections = m_harness->storage->connectionCount();
    QVERIFY(capture(screen));
    // The storage service's handshakes happen while the photo is reviewed.
    QTRY_COMPARE(m_harness->storage->connectionCount(), connections + 1);

    QTest::mouseClick(find<ButtonComponent>(screen, "continueButton"), Qt::LeftButton);
    // Compared without waiting: the dialog must already be on the stack when the click returns.
    QCOMPARE(routes().last(), QStringLiteral("loadingDialog"));
    QWidget* dialog = m_app->navigator()->topRoute();
    auto* subTitle = dialog->findChild<QLabel*>(QStringLiteral("loadingSubTitle"));
    if (turnHint) {
        QVERIFY(subTitle);
        QCOMPARE(subTitle->text(), kTurnHint);
    } else {
        // On the last photo the label must not exist at all; an empty one would fail here.
        QCOMPARE(subTitle, nullptr);
    }

    // The dialog closes once the upload has ended, so the request and connection counts below are
    // final. The connection count is still one above the baseline, which means the upload used the
    // connection opened during the review.
    QTRY_VERIFY(!routes().contains(QStringLiteral("loadingDialog")));
    QCOMPARE(m_harness->storage->requests().size(), 1);
    QCOMPARE(m_harness->storage->connectionCount(), connections + 1);
    // Only the current number enters the name: the row "3 of 4" expects P3.jpg.
    checkUpload(m_harness->storage->lastRequest(), "P" + QByteArray::number(current) + ".jpg",
                red.jpeg);
}

void TestCaptureUpload::uploadOfTwoOfFourOpensPhotoThree()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(2, 4);
    QVERIFY(capture(screen));
    // Has to exist before the click, because the line compared at the end is written during the
    // upload.
    DeveloperLogCapture log;
    QTest::mouseClick(find<ButtonComponent>(screen, "continueButton"), Qt::LeftButton);

    QTRY_COMPARE(m_bars->count(), 1);
    QCOMPARE(m_bars->first().first().toString(), kUploaded);
    // The new capture page takes the place of the old one: the camera route appears once, not
    // twice.
    QTRY_COMPARE(routes(), (QStringList{"Home", "userDetails", "indusrtialCamera"}));
    auto* next = qobject_cast<IndustrialCameraFileUploadScreen*>(m_app->navigator()->currentPage());
    // The route names are the same as before the upload, so only the pointer shows that another
    // screen was opened.
    QVERIFY(next && next != screen);
    QCOMPARE(find<QLabel>(next, "photoNumberLabel")->text(), QStringLiteral("Fotonummer: 3"));
    QVERIFY(!next->capturedImage());
    QVERIFY(find<CaptureArea>(next, "captureArea")->isVisible());
    QVERIFY(!find<ButtonComponent>(next, "continueButton")->hasAction());
    const SingleFileUploadArgs& args = next->args();
    QCOMPARE(args.currentFileCount, 3);
    QCOMPARE(args.totalFileCount, 4);
    QCOMPARE(args.lagerNumber, kLager);
    QCOMPARE(args.userId, QStringLiteral("42"));
    // The log names the photo just uploaded, 2, although the new screen already stands at 3.
    QVERIFY(log.lines().contains(QStringLiteral("Log totalFileCount  4 currentFileCount 2")));
}

void TestCaptureUpload::lastUploadClearsStackToHome()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(4, 4);
    QVERIFY(capture(screen));
    DeveloperLogCapture log;
    QTest::mouseClick(find<ButtonComponent>(screen, "continueButton"), Qt::LeftButton);

    QTRY_COMPARE(routes(), QStringList{"Home"});
    auto* home = qobject_cast<HomeScreen*>(m_app->navigator()->currentPage());
    QVERIFY(home);
    QCOMPARE(home->userId(), QStringLiteral("42"));
    QVERIFY(!home->isBackVisible());
    // Read after the move to Home, so the success bar has to outlast the capture page.
    QCOMPARE(currentBarText(*m_app), kUploaded);
    QVERIFY(log.lines().contains(QStringLiteral("Log totalFileCount  4 currentFileCount 4")));
}

void TestCaptureUpload::failedUploadKeepsPhotoForRetry_data()
{
    QTest::addColumn<ScriptedAnswer>("failure");
    // The body reports success, yet the row expects a failure: a 201 status does not count as a
    // finished upload.
    QTest::newRow("201") << ScriptedAnswer::json(R"({"success":true})", 201);
    QTest::newRow("500") << ScriptedAnswer::json(R"({"success":false})", 500);
    // On the home and login screens a 403 leads back to the login; here the user has to stay on
    // the photo.
    QTest::newRow("403 is no session end")
        << ScriptedAnswer::json(R"({"message":"Forbidden"})", 403);
    QTest::newRow("connection dropped")
        << ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::DropConnection);
}

void TestCaptureUpload::failedUploadKeepsPhotoForRetry()
{
    QFETCH(ScriptedAnswer, failure);
    IndustrialCameraFileUploadScreen* screen = openCapture(2, 4);
    const Photo red = photo(Qt::red);
    m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(red.answer));
    QVERIFY(capture(screen));
    m_harness->storage->setAnswer("/upload", failure);

    QTest::mouseClick(find<ButtonComponent>(screen, "continueButton"), Qt::LeftButton);
    QTRY_COMPARE(m_bars->count(), 1);
    QCOMPARE(m_bars->first().first().toString(), kUploadFailed);
    QCOMPARE(routes(), (QStringList{"Home", "userDetails", "indusrtialCamera"}));
    QCOMPARE(m_app->navigator()->currentPage(), screen);
    // Byte for byte the picture taken before the failure, which is what makes a retry possible
    // without another capture.
    QCOMPARE(screen->capturedImage(), red.jpeg);
    QVERIFY(find<ReviewPanel>(screen, "reviewPanel")->isVisible());
    QVERIFY(find<ButtonComponent>(screen, "continueButton")->hasAction());

    // The retry sends the same photo under the same name.
    m_harness->storage->setAnswer("/upload", ScriptedAnswer::json(R"({"success":true})"));
    QTest::mouseClick(find<ButtonComponent>(screen, "continueButton"), Qt::LeftButton);
    // The page and its label are looked up again on each poll, since the current page changes
    // while this waits.
    QTRY_COMPARE(find<QLabel>(m_app->navigator()->currentPage(), "photoNumberLabel")->text(),
                 QStringLiteral("Fotonummer: 3"));
    // (The HTTP stack resends a request once or twice itself when the connection drops.)
    const QList<RecordedRequest> uploads = m_harness->storage->requests();
    // One failed upload and one retry make two; resends can raise the number, so only the first
    // and the last are examined.
    QVERIFY(uploads.size() >= 2);
    checkUpload(uploads.first(), "P2.jpg", red.jpeg);
    checkUpload(uploads.last(), "P2.jpg", red.jpeg);
}

// Supplies main() with the Qt application object. The moc output is included below because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestCaptureUpload)
#include "tst_capture_upload.moc"
