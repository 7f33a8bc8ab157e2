#include "gui_actions.h"
#include "peers/multipart_form_reader.h"
#include "support/app_harness.h"
#include "support/developer_log_capture.h"
#include "support/future_outcome.h"

#include "platform/messages/messenger_host.h"
#include "platform/state/provider_scope.h"
#include "platform/widgets/icon_button.h"
#include "platform/widgets/page_scaffold.h"
#include "platform/widgets/title_bar.h"
#include "providers/get_camera_provider.h"
#include "screens/camera_file_upload/capture_area.h"
#include "screens/camera_file_upload/industrial_camera_file_upload_screen.h"
#include "screens/camera_file_upload/review_panel.h"
#include "screens/home/home_screen.h"
#include "shared/component/button_component.h"
#include "wrapper/img_check_response_wrapper.h"

#include <QBuffer>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace std::chrono_literals;
using GuiActions::currentBarText;

namespace {

const QString kLager = QStringLiteral("L 1&2");
const QByteArray kLagerQuery = "lager=L%201%262";
const QString kTurnHint = QStringLiteral("Bitte das Gerät um 90 Grad im Uhrzeigersinn drehen");
const QString kUploaded = QStringLiteral("Datei erfolgreich hochgeladen");
const QString kUploadFailed = QStringLiteral("Upload fehlgeschlagen, bitte erneut versuchen");

// A capture answer whose photo is one colour, with its base64 text and JPEG bytes.
struct Photo {
    QByteArray answer;
    QByteArray jpeg;
    QByteArray base64() const { return jpeg.toBase64(); }
};

Photo photo(QColor colour)
{
    Photo p;
    p.answer = AppHarness::captureAnswer(&p.jpeg, colour);
    return p;
}

} // namespace

// The photo capture and upload screen against the scripted capture and storage peers.
class TestCaptureScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyStateLayout();
    void captureShowsPhotoForReview();
    void unsuccessfulCaptureChangesNothing_data();
    void unsuccessfulCaptureChangesNothing();
    void lastAnswerToArriveWins();
    void answersOvertakenWhileDecodingAreNotDecoded();
    void forbiddenCaptureEndsSession();
    void lateAnswerAfterBackIsDropped();
    void keyboardCapturesAndConfirms();
    void uploadShowsDialogAndSendsNumberedFile_data();
    void uploadShowsDialogAndSendsNumberedFile();
    void uploadOfTwoOfFourOpensPhotoThree();
    void lastUploadClearsStackToHome();
    void failedUploadKeepsPhotoForRetry_data();
    void failedUploadKeepsPhotoForRetry();

private:
    IndustrialCameraFileUploadScreen* openCapture(int current, int total);
    // Taps the capture area (or the retake button once a photo is shown) and waits until the
    // answer has been dealt with; returns whether a photo was shown.
    bool capture(IndustrialCameraFileUploadScreen* screen);
    template <typename T> T* find(QWidget* page, const char* name) const
    {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    QStringList routes() const { return m_app->navigator()->routeNames(); }
    static void checkUpload(const RecordedRequest& request, const QByteArray& filename,
                            const QByteArray& jpeg);

    std::unique_ptr<AppHarness> m_harness;
    std::unique_ptr<MyApp> m_app;
    std::unique_ptr<QSignalSpy> m_bars;
};

void TestCaptureScreen::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
}

void TestCaptureScreen::init()
{
    m_harness->resetPeers();
    m_app = m_harness->startApp();
    m_app->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
    m_bars = std::make_unique<QSignalSpy>(m_app->messenger(), &MessengerHost::barShown);
}

void TestCaptureScreen::cleanup()
{
    m_bars.reset();
    m_app.reset();
}

IndustrialCameraFileUploadScreen* TestCaptureScreen::openCapture(int current, int total)
{
    ImgCheckResponseWrapper product;
    product.ovp = total == 4 ? QStringLiteral("No") : QStringLiteral("Yes");
    product.articleNumber = QStringLiteral("A-1");
    product.brandName = QStringLiteral("Brand");
    product.lagerNumber = kLager;
    NavigationStack* stack = m_app->navigator();
    stack->pushNamedAndRemoveUntil(QStringLiteral("Home"), QStringLiteral("42"),
                                   NavigationStack::removeAll());
    stack->pushNamed(QStringLiteral("userDetails"), QVariant::fromValue(product));
    const SingleFileUploadArgs args =
        SingleFileUploadArgs().copyWith(current, total, kLager, QStringLiteral("42"));
    return qobject_cast<IndustrialCameraFileUploadScreen*>(
        stack->pushNamed(QStringLiteral("indusrtialCamera"), QVariant::fromValue(args)));
}

bool TestCaptureScreen::capture(IndustrialCameraFileUploadScreen* screen)
{
    QSignalSpy ended(screen, &IndustrialCameraFileUploadScreen::captureEnded);
    auto* area = find<CaptureArea>(screen, "captureArea");
    QWidget* target = area->isVisible() ? static_cast<QWidget*>(area)
                                        : find<ButtonComponent>(screen, "retakeButton");
    QTest::mouseClick(target, Qt::LeftButton);
    if (!ended.wait(5000))
        return false;
    return ended.first().first().toBool();
}

void TestCaptureScreen::checkUpload(const RecordedRequest& request, const QByteArray& filename,
                                    const QByteArray& jpeg)
{
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), QByteArray("/upload"));
    QCOMPARE(request.query(), kLagerQuery);
    const MultipartFormReader::Result form =
        MultipartFormReader::read(request.header("Content-Type"), request.body);
    QVERIFY2(form.ok, qPrintable(form.error));
    QCOMPARE(form.parts.size(), 1);
    const FormPart& part = form.parts.first();
    QCOMPARE(part.name, QStringLiteral("image"));
    QCOMPARE(part.fileName, std::optional<QString>(QString::fromLatin1(filename)));
    QCOMPARE(part.contentType, QByteArray("application/octet-stream"));
    QVERIFY(part.content == jpeg);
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
    QCOMPARE(next->mapTo(screen, QPoint()).y() -
                 (area->mapTo(screen, QPoint()).y() + area->height()),
             10);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(routes().size(), 3);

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
    const QImage shown = panel->grab(panel->photoRect()).toImage();
    QVERIFY(qRed(shown.pixel(shown.width() - 4, shown.height() / 2)) > 200);

    auto* retake = find<ButtonComponent>(screen, "retakeButton");
    auto* next = find<ButtonComponent>(screen, "continueButton");
    QVERIFY(retake->isVisible() && retake->hasAction());
    QCOMPARE(retake->title(), QStringLiteral("Neues Bild aufnehmen"));
    QCOMPARE(retake->width(), qRound(1280 * 0.22));
    QVERIFY(next->hasAction());
    QCOMPARE(next->x() - retake->geometry().right() - 1, 30);

    // The panel does not react; a retake replaces the photo.
    QTest::mouseClick(panel, Qt::LeftButton);
    const Photo blue = photo(Qt::blue);
    m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(blue.answer));
    QVERIFY(capture(screen));
    QCOMPARE(m_harness->capture->requests().size(), 2);
    QCOMPARE(screen->capturedImage(), blue.jpeg);
}

void TestCaptureScreen::unsuccessfulCaptureChangesNothing_data()
{
    const QByteArray good = photo(Qt::green).base64();
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::newRow("success false")
        << ScriptedAnswer::json(R"({"success":false,"path":")" + good + "\"}");
    QTest::newRow("success absent") << ScriptedAnswer::json(R"({"path":")" + good + "\"}");
    QTest::newRow("success as text")
        << ScriptedAnswer::json(R"({"success":"true","path":")" + good + "\"}");
    QTest::newRow("no path") << ScriptedAnswer::json(R"({"success":true})");
    QTest::newRow("path null") << ScriptedAnswer::json(R"({"success":true,"path":null})");
    QTest::newRow("bad base64") << ScriptedAnswer::json(R"({"success":true,"path":"@@@@"})");
    QTest::newRow("base64 of no image") << ScriptedAnswer::json(
        R"({"success":true,"path":")" + QByteArray("not a photo").toBase64() + "\"}");
    // Damaged photos are refused like any other bad answer: the photo would be uploaded as is.
    const QByteArray jpeg = photo(Qt::green).jpeg;
    const qsizetype scan = jpeg.indexOf("\xFF\xDA");
    const QByteArray cut = jpeg.left(scan + (jpeg.size() - scan) / 2) + "\xFF\xD9";
    QTest::newRow("photo cut short")
        << ScriptedAnswer::json(R"({"success":true,"path":")" + cut.toBase64() + "\"}");
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    picture.save(&pngBuffer, "png");
    QTest::newRow("PNG photo") << ScriptedAnswer::json(R"({"success":true,"path":")" +
                                                       png.toBase64() + "\"}");
    QTest::newRow("status 500") << ScriptedAnswer::json(
        R"({"success":true,"path":")" + good + "\"}", 500);
    QTest::newRow("not JSON") << ScriptedAnswer::text("ok");
    QTest::newRow("JSON array") << ScriptedAnswer::json("[1,2]");
    QTest::newRow("connection dropped")
        << ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::DropConnection);
}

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
    const QImage before = panel->image();
    m_harness->capture->setAnswer("/CaptureImage", answer);
    QVERIFY(!capture(screen));
    QCOMPARE(screen->capturedImage(), red.jpeg);
    QCOMPARE(panel->image(), before);
    QVERIFY(panel->isVisible() && next->hasAction());

    QCOMPARE(routes().size(), 3);
    QCOMPARE(m_bars->count(), 0);
}

void TestCaptureScreen::lastAnswerToArriveWins()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(1, 1);
    QSignalSpy ended(screen, &IndustrialCameraFileUploadScreen::captureEnded);
    auto* area = find<CaptureArea>(screen, "captureArea");

    // The first request is answered last.
    const Photo slow = photo(Qt::red);
    ScriptedAnswer late = ScriptedAnswer::json(slow.answer);
    late.delay = 500ms;
    m_harness->capture->setAnswer("/CaptureImage", late);
    QTest::mouseClick(area, Qt::LeftButton);
    QTRY_COMPARE(m_harness->capture->requests().size(), 1);

    const Photo fast = photo(Qt::blue);
    m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(fast.answer));
    QTest::mouseClick(area, Qt::LeftButton);
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(screen->capturedImage(), fast.jpeg);

    QTRY_COMPARE(ended.count(), 2);
    QCOMPARE(ended.at(1).first().toBool(), true);
    QCOMPARE(screen->capturedImage(), slow.jpeg);
    const QImage shown = find<ReviewPanel>(screen, "reviewPanel")->image();
    QVERIFY(qRed(shown.pixel(shown.width() - 4, shown.height() / 2)) > 200);
}

// The screen's own decode pool is held, never the global one, which painting needs.
void TestCaptureScreen::answersOvertakenWhileDecodingAreNotDecoded()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(1, 1);
    QSignalSpy ended(screen, &IndustrialCameraFileUploadScreen::captureEnded);
    auto* area = find<CaptureArea>(screen, "captureArea");
    QSemaphore held;
    auto release = qScopeGuard([&held] { held.release(); });
    QFuture<void> blocker = QtConcurrent::run(&screen->decodePool(), [&held] { held.acquire(); });

    const Photo photos[] = {photo(Qt::red), photo(Qt::green), photo(Qt::blue)};
    for (const Photo& shot : photos) {
        m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(shot.answer));
        QTest::mouseClick(area, Qt::LeftButton);
        QTRY_COMPARE(m_harness->capture->requests().size(), int(&shot - photos) + 1);
    }
    // Whatever order they arrive in, the first waits for the pool, the second waits behind
    // it and is overtaken by the third without being decoded.
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).first().toBool(), false);
    QVERIFY(!screen->capturedImage());

    release.dismiss();
    held.release();
    blocker.waitForFinished();
    QTRY_COMPARE(ended.count(), 3);
    QVERIFY(ended.at(1).first().toBool() && ended.at(2).first().toBool());
    QVERIFY(screen->capturedImage());
    const int shown = std::count_if(std::begin(photos), std::end(photos), [&](const Photo& p) {
        return p.jpeg == *screen->capturedImage();
    });
    QCOMPARE(shown, 1);
}

void TestCaptureScreen::forbiddenCaptureEndsSession()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(2, 4);
    QSignalSpy ended(screen, &IndustrialCameraFileUploadScreen::captureEnded);
    m_harness->capture->setAnswer("/CaptureImage",
                                  ScriptedAnswer::json(R"({"success":false})", 403));
    QTest::mouseClick(find<CaptureArea>(screen, "captureArea"), Qt::LeftButton);

    QTRY_COMPARE(routes(), QStringList{"login"});
    QCOMPARE(currentBarText(*m_app),
             QStringLiteral("Anmeldesitzung abgelaufen, bitte erneut anmelden"));
    QCOMPARE(ended.count(), 0);
}

void TestCaptureScreen::lateAnswerAfterBackIsDropped()
{
    QPointer<IndustrialCameraFileUploadScreen> screen = openCapture(1, 4);
    ScriptedAnswer late = ScriptedAnswer::json(photo(Qt::red).answer);
    late.delay = 300ms;
    m_harness->capture->setAnswer("/CaptureImage", late);
    QTest::mouseClick(find<CaptureArea>(screen, "captureArea"), Qt::LeftButton);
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
    QVERIFY(probe->value && probe->value->path);
    QCoreApplication::processEvents();

    QCOMPARE(routes(), (QStringList{"Home", "userDetails"}));
    QCOMPARE(m_app->navigator()->currentPage(), details);
    QCOMPARE(m_bars->count(), 0);
}

void TestCaptureScreen::keyboardCapturesAndConfirms()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(1, 1);
    QSignalSpy ended(screen, &IndustrialCameraFileUploadScreen::captureEnded);

    // Enter does nothing without a photo; Space takes one, and another.
    QTest::keyClick(screen, Qt::Key_Return);
    QTest::keyClick(screen, Qt::Key_Space);
    QTRY_COMPARE(ended.count(), 1);
    QTest::keyClick(screen, Qt::Key_Space);
    QTRY_COMPARE(ended.count(), 2);
    QCOMPARE(m_harness->capture->requests().size(), 2);
    QVERIFY(m_harness->storage->requests().isEmpty());

    // A focused button keeps its keys: Enter on "Neues Bild aufnehmen" retakes, not uploads.
    auto* retake = find<ButtonComponent>(screen, "retakeButton");
    retake->setFocus(Qt::TabFocusReason);
    QTest::keyClick(retake, Qt::Key_Return);
    QTRY_COMPARE(ended.count(), 3);
    QVERIFY(m_harness->storage->requests().isEmpty());

    QTest::keyClick(screen, Qt::Key_Return);
    QTRY_COMPARE(routes(), QStringList{"Home"});
    QCOMPARE(m_harness->storage->requests().size(), 1);

    // Space on the focused back arrow goes back instead of taking a photo.
    screen = openCapture(1, 1);
    QTRY_VERIFY(!m_app->navigator()->isTransitionRunning());
    auto* back = find<IconButton>(screen, "backButton");
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Space);
    QTRY_COMPARE(routes(), (QStringList{"Home", "userDetails"}));
    QCOMPARE(m_harness->capture->requests().size(), 3);
}

void TestCaptureScreen::uploadShowsDialogAndSendsNumberedFile_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("turnHint");
    QTest::newRow("1 of 4") << 1 << 4 << true;
    QTest::newRow("3 of 4") << 3 << 4 << true;
    QTest::newRow("4 of 4") << 4 << 4 << false;
    QTest::newRow("1 of 1") << 1 << 1 << false;
}

void TestCaptureScreen::uploadShowsDialogAndSendsNumberedFile()
{
    QFETCH(int, current);
    QFETCH(int, total);
    QFETCH(bool, turnHint);
    IndustrialCameraFileUploadScreen* screen = openCapture(current, total);
    const Photo red = photo(Qt::red);
    m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(red.answer));
    ScriptedAnswer slow = ScriptedAnswer::json(R"({"success":true})");
    slow.delay = 300ms;
    m_harness->storage->setAnswer("/upload", slow);
    QVERIFY(capture(screen));

    QTest::mouseClick(find<ButtonComponent>(screen, "continueButton"), Qt::LeftButton);
    QCOMPARE(routes().last(), QStringLiteral("loadingDialog"));
    QWidget* dialog = m_app->navigator()->topRoute();
    auto* subTitle = dialog->findChild<QLabel*>(QStringLiteral("loadingSubTitle"));
    if (turnHint) {
        QVERIFY(subTitle);
        QCOMPARE(subTitle->text(), kTurnHint);
    } else {
        QCOMPARE(subTitle, nullptr);
    }

    QTRY_VERIFY(!routes().contains(QStringLiteral("loadingDialog")));
    QCOMPARE(m_harness->storage->requests().size(), 1);
    checkUpload(m_harness->storage->lastRequest(), "P" + QByteArray::number(current) + ".jpg",
                red.jpeg);
}

void TestCaptureScreen::uploadOfTwoOfFourOpensPhotoThree()
{
    IndustrialCameraFileUploadScreen* screen = openCapture(2, 4);
    QVERIFY(capture(screen));
    DeveloperLogCapture log;
    QTest::mouseClick(find<ButtonComponent>(screen, "continueButton"), Qt::LeftButton);

    QTRY_COMPARE(m_bars->count(), 1);
    QCOMPARE(m_bars->first().first().toString(), kUploaded);
    QTRY_COMPARE(routes(), (QStringList{"Home", "userDetails", "indusrtialCamera"}));
    auto* next = qobject_cast<IndustrialCameraFileUploadScreen*>(m_app->navigator()->currentPage());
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
    QVERIFY(log.lines().contains(QStringLiteral("Log totalFileCount  4 currentFileCount 2")));
}

void TestCaptureScreen::lastUploadClearsStackToHome()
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
    QCOMPARE(currentBarText(*m_app), kUploaded);
    QVERIFY(log.lines().contains(QStringLiteral("Log totalFileCount  4 currentFileCount 4")));
}

void TestCaptureScreen::failedUploadKeepsPhotoForRetry_data()
{
    QTest::addColumn<ScriptedAnswer>("failure");
    QTest::newRow("201") << ScriptedAnswer::json(R"({"success":true})", 201);
    QTest::newRow("500") << ScriptedAnswer::json(R"({"success":false})", 500);
    QTest::newRow("403 is no session end")
        << ScriptedAnswer::json(R"({"message":"Forbidden"})", 403);
    QTest::newRow("connection dropped")
        << ScriptedAnswer::misbehave(ScriptedAnswer::Behaviour::DropConnection);
}

void TestCaptureScreen::failedUploadKeepsPhotoForRetry()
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
    QCOMPARE(screen->capturedImage(), red.jpeg);
    QVERIFY(find<ReviewPanel>(screen, "reviewPanel")->isVisible());
    QVERIFY(find<ButtonComponent>(screen, "continueButton")->hasAction());

    // The retry sends the same photo under the same name.
    m_harness->storage->setAnswer("/upload", ScriptedAnswer::json(R"({"success":true})"));
    QTest::mouseClick(find<ButtonComponent>(screen, "continueButton"), Qt::LeftButton);
    QTRY_COMPARE(find<QLabel>(m_app->navigator()->currentPage(), "photoNumberLabel")->text(),
                 QStringLiteral("Fotonummer: 3"));
    // (The HTTP stack resends a request once or twice itself when the connection drops.)
    const QList<RecordedRequest> uploads = m_harness->storage->requests();
    QVERIFY(uploads.size() >= 2);
    checkUpload(uploads.first(), "P2.jpg", red.jpeg);
    checkUpload(uploads.last(), "P2.jpg", red.jpeg);
}

QTEST_MAIN(TestCaptureScreen)
#include "tst_capture_screen.moc"
