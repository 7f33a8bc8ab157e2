/*
 * Walks the application through its screens on an offscreen display of the smallest supported size
 * and measures every state on the way. main() describes that display in a file before the
 * QApplication exists, because Qt loads its platform plugin at that moment. everyScreenFits() then
 * moves from state to state by clicks and scripted answers and calls EXPECT_FITS after each
 * change, which collects the findings of problems() and ends the test at the first state that has
 * some. The scale factor from the environment sets the display's device pixels and is compared
 * with the window's pixel ratio.
 */
#include "gui_actions.h"
#include "support/app_harness.h"

#include "platform/widgets/icon_button.h"
#include "platform/widgets/page_scaffold.h"
#include "platform/widgets/title_bar.h"
#include "platform/widgets/window_placement.h"
#include "screens/camera_file_upload/capture_area.h"
#include "screens/camera_file_upload/industrial_camera_file_upload_screen.h"
#include "shared/component/button_component.h"
#include "shared/component/textfield_component.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using namespace GuiActions;

namespace {

// The smallest screen the application supports, in logical pixels. Run with QT_SCALE_FACTOR=2
// for the same screen at 200 %.
constexpr QSize kScreen(1024, 768);

qreal scale()
{
    bool ok = false;
    const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok && factor > 0 ? factor : 1.0;
}

// Names a widget for the failure message: a plain QLabel might read QLabel#photoNumberLabel
// "Fotonummer: 1". Object name and text are left out when empty.
QString describe(const QWidget* widget, const QString& text = {})
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return text.isEmpty() ? name : name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

QString tooNarrow(const QWidget* widget, const QString& text, qreal needed, qreal room)
{
    return QStringLiteral("%1 needs %2 px, has %3")
        .arg(describe(widget, text))
        .arg(needed)
        .arg(room);
}

// Whether `widget` is drawn whole: inside the window and not cut off by any parent.
bool liesInside(const QWidget* widget, const QWidget* window)
{
    // All rectangles are mapped to the window's coordinates, so they can be compared directly.
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // A child is painted only within its parents, so lying in the window is not enough: in a
    // parent 300 px wide, a label at x = 250 with a width of 100 ends at 350 and is cut, though
    // the window has 1024.
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        const QRect parentArea(parent->mapTo(window, QPoint(0, 0)), parent->size());
        if (!parentArea.contains(area))
            return false;
        // mapTo() accepts only an ancestor as its target, so the walk must not climb above the
        // window.
        if (parent == window)
            break;
    }
    return window->rect().contains(area);
}

// Every label of what the window shows now, read as the operator sees it: each one whole (no
// elision, its text no wider than its room), each control inside the window.
QStringList problems(const QWidget* window)
{
    QStringList found;
    // The search is recursive and gives a flat list, so nested labels and buttons are measured on
    // their own.
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        // Skips what is hidden itself or through a parent below the window; a hidden control is
        // therefore never reported.
        if (!widget->isVisibleTo(window))
            continue;
        // Other widgets, such as containers, may reach past the window; what they hold is judged
        // one by one.
        const bool control = qobject_cast<const QAbstractButton*>(widget) ||
                             qobject_cast<const TextFiledComponent*>(widget) ||
                             qobject_cast<const QLabel*>(widget);
        if (control && !liesInside(widget, window))
            found << describe(widget) + QStringLiteral(" lies outside the window");

        // The first matching cast decides how the text is measured, so the application's own
        // widgets come before the general Qt ones. The position check above is independent, and
        // one widget can be reported for both.
        if (const auto* button = qobject_cast<const ButtonComponent*>(widget)) {
            const QFont font = button->titleFont();
            const qreal room = button->titleRect().width();
            // Measures the full title, not what is painted, so an elided title shows up as too
            // wide.
            const qreal needed = QFontMetricsF(font, button).horizontalAdvance(button->title());
            if (needed > room)
                found << tooNarrow(button, button->title(), needed, room);
            // Smaller than designed only where the designed size does not fit.
            if (font.pixelSize() < 26) {
                // Tries one pixel more: a title drawn at 22 px is right only if it would overflow
                // at 23 px. From 26 px on there is nothing to check.
                QFont larger = font;
                larger.setPixelSize(font.pixelSize() + 1);
                if (QFontMetricsF(larger, button).horizontalAdvance(button->title()) <= room)
                    found << describe(button, button->title()) + QStringLiteral(" shrank too far");
            }
        } else if (const auto* area = qobject_cast<const CaptureArea*>(widget)) {
            const QRect room = area->captionArea();
            // Lays the caption out in its room with its own flags. The result grows beyond the
            // room when the text does not fit, so contains() catches excess height as well as
            // width.
            const QRect needed = QFontMetrics(area->captionFont(), area)
                                     .boundingRect(room, CaptureArea::captionFlags, area->text());
            if (!room.contains(needed))
                found << tooNarrow(area, area->text(), needed.width(), room.width());
        } else if (const auto* field = qobject_cast<const TextFiledComponent*>(widget)) {
            // Measured in the font the label has at rest, against the width of the editor.
            const qreal needed = QFontMetricsF(field->restingLabelFont(), field)
                                     .horizontalAdvance(field->labelText());
            if (needed > field->editor()->width())
                found << tooNarrow(field, field->labelText(), needed, field->editor()->width());
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->text().isEmpty())
                continue;
            // Without frame and margins, this is the room left for the text.
            const QRect room = label->contentsRect();
            const QFontMetricsF metrics(label->font(), label);
            if (label->wordWrap()) {
                // Wrapped text breaks at spaces, so no single word may be wider than the room,
                // while the whole text may be.
                for (const QString& word : label->text().split(QLatin1Char(' '))) {
                    if (metrics.horizontalAdvance(word) > room.width())
                        found << tooNarrow(label, word, metrics.horizontalAdvance(word),
                                           room.width());
                }
                // The second half of the wrapping check: if the text needs 54 px of height at the
                // present width and the label has 36, the last lines are lost.
                if (label->heightForWidth(label->width()) > label->height())
                    found << describe(label, label->text()) +
                                 QStringLiteral(" is cut at the bottom");
            } else if (label->sizeHint().width() > label->width() ||
                       label->sizeHint().height() > label->height()) {
                found << tooNarrow(label, label->text(), label->sizeHint().width(), label->width());
            }
        } else if (const auto* push = qobject_cast<const QPushButton*>(widget)) {
            // The size hint counts the style's padding and an icon too, not just the text.
            if (push->sizeHint().width() > push->width())
                found << tooNarrow(push, push->text(), push->sizeHint().width(), push->width());
        }
    }
    return found;
}

} // namespace

// Stops the test at the first state that does not fit: the later states build on it.
#define EXPECT_FITS(state)                                                                         \
    do {                                                                                           \
        expectFits(state);                                                                         \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// The smallest supported screen: every screen of the main road, with the window opened as the
// application opens it, shows each label whole and keeps every control inside the window.
class TestScreenFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyScreenFits();

private:
    QStringList routes() const { return m_app->navigator()->routeNames(); }
    void expectFits(const char* state);

    // MyApp is built on the harness's services, so the harness is declared first and destroyed
    // last.
    std::unique_ptr<AppHarness> m_harness;
    std::unique_ptr<MyApp> m_app;
};

void TestScreenFit::initTestCase()
{
    // Geometry is in logical pixels, so the size is the same at any scale. A mismatch here keeps
    // the test from running at all, since its measurements would belong to another screen.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), kScreen);
    m_harness = std::make_unique<AppHarness>();
}

// QVERIFY2 returns only from this function, so call it through EXPECT_FITS, which ends the calling
// test as well.
void TestScreenFit::expectFits(const char* state)
{
    const QStringList found = problems(m_app.get());
    // All findings of a state are joined, so one run shows everything that does not fit there.
    QVERIFY2(found.isEmpty(), qPrintable(QString::fromLatin1(state) + QStringLiteral(": ") +
                                         found.join(QStringLiteral("; "))));
}

void TestScreenFit::everyScreenFits()
{
    // Starts without a product, so that the first click on Home brings the message; the answer is
    // replaced further down.
    m_harness->backend->setAnswer("/app/image_check_desktop",
                                  ScriptedAnswer::json(AppHarness::noProductAnswer()));
    ScriptedAnswer slowUpload = ScriptedAnswer::json(R"({"success":true})");
    // Keeps the upload dialog open long enough to be measured.
    slowUpload.delay = 300ms;
    m_harness->storage->setAnswer("/upload", slowUpload);

    // Opened as the application opens it: the first time, maximised on this screen.
    m_app = std::make_unique<MyApp>(m_harness->services, MyApp::Timings{0ms});
    // The requested 1440 x 900 is larger than this screen.
    WindowPlacement placement(m_app.get(), QStringLiteral("window/geometry"), QSize(1440, 900));
    placement.show();
    // Layout sizes are reliable only once the window is shown, so nothing is measured before.
    QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    QVERIFY(m_app->screen()->availableGeometry().contains(m_app->frameGeometry()));
    // Shows that Qt took the same factor that main() used for the display.
    QCOMPARE(m_app->devicePixelRatioF(), scale());
    EXPECT_FITS("splash");

    QTRY_COMPARE_WITH_TIMEOUT(routes(), QStringList{"login"}, 10000);
    EXPECT_FITS("login");

    QTest::mouseClick(control<IconButton>(*m_app, "helpButton"), Qt::LeftButton);
    QTRY_COMPARE(routes(), (QStringList{"login", "support"}));
    EXPECT_FITS("support");
    QTest::mouseClick(control<ButtonComponent>(*m_app, "submitButton"), Qt::LeftButton);
    // No field was filled in before the click. The messages are expected at once, without waiting
    // for an answer.
    EXPECT_FITS("support with both messages");
    QTest::mouseClick(
        qobject_cast<PageScaffold*>(m_app->navigator()->currentPage())->titleBar()->backButton(),
        Qt::LeftButton);
    QTRY_COMPARE(routes(), QStringList{"login"});

    QTest::mouseClick(control<ButtonComponent>(*m_app, "loginButton"), Qt::LeftButton);
    QTRY_COMPARE(routes(), QStringList{"Home"});
    EXPECT_FITS("home");
    // The longest message bar: no product scanned yet.
    QTest::mouseClick(control<ButtonComponent>(*m_app, "nextButton"), Qt::LeftButton);
    // The message depends on the backend's answer, so it has to be waited for before measuring.
    QTRY_VERIFY(!currentBarText(*m_app).isEmpty());
    EXPECT_FITS("home with a message");

    // Long values put the details page under strain. "No" also calls for more than one photo,
    // without which the turning hint and the next photo below would not appear.
    m_harness->backend->setAnswer(
        "/app/image_check_desktop",
        ScriptedAnswer::json(AppHarness::productAnswer("No", "LAGER-2024-000123", "4006381333931",
                                                       "Korvane Werkzeugbau")));
    QTest::mouseClick(control<ButtonComponent>(*m_app, "nextButton"), Qt::LeftButton);
    QTRY_COMPARE(routes(), (QStringList{"Home", "userDetails"}));
    EXPECT_FITS("product details");

    QTest::mouseClick(control<ButtonComponent>(*m_app, "nextButton"), Qt::LeftButton);
    QTRY_COMPARE(routes(), (QStringList{"Home", "userDetails", "indusrtialCamera"}));
    EXPECT_FITS("capture before the shot");

    auto* screen =
        qobject_cast<IndustrialCameraFileUploadScreen*>(m_app->navigator()->currentPage());
    QVERIFY(screen);
    QSignalSpy captured(screen, &IndustrialCameraFileUploadScreen::captureEnded);
    QTest::mouseClick(control<CaptureArea>(*m_app, "captureArea"), Qt::LeftButton);
    QVERIFY(captured.wait());
    // problems() skips hidden widgets, so without this check a missing retake button would pass
    // unnoticed.
    QVERIFY(control<ButtonComponent>(*m_app, "retakeButton")->isVisible());
    EXPECT_FITS("capture in review");

    QTest::mouseClick(control<ButtonComponent>(*m_app, "continueButton"), Qt::LeftButton);
    QCOMPARE(routes().last(), QStringLiteral("loadingDialog"));
    EXPECT_FITS("uploading, with the turning hint");

    // The next photo's page has the same route name, so the pointer tells them apart; the dialog
    // must be gone too, or it would be measured instead of the page.
    QTRY_VERIFY(m_app->navigator()->currentPage() != screen &&
                !routes().contains(QStringLiteral("loadingDialog")));
    EXPECT_FITS("next photo");
    m_app.reset();
}

// Written by hand instead of QTEST_MAIN, because the display must be described before the
// QApplication is constructed.
int main(int argc, char* argv[])
{
    // The offscreen platform's screen in device pixels, so that it is kScreen at any scale.
    QTemporaryDir folder;
    // Named from its own folder: the platform's options are split at every ':', a Windows drive's
    // too.
    const QString previousFolder = QDir::currentPath();
    if (!QDir::setCurrent(folder.path()))
        return 1;
    const QString config = QStringLiteral("screen.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // The file takes device pixels, and Qt divides them by the scale factor: at 2 it says 2048 x
    // 1536, at 1.5 it says 1536 x 1152, and both give 1024 x 768 logical pixels.
    file.write(QStringLiteral(R"({"screens":[{"name":"small","x":0,"y":0,"width":%1,)"
                              R"("height":%2,"logicalDpi":96}]})")
                   .arg(qRound(kScreen.width() * scale()))
                   .arg(qRound(kScreen.height() * scale()))
                   .toUtf8());
    // Closing writes out the buffered text, which the platform plugin reads when the application
    // starts.
    file.close();
    // Replaces whatever platform the environment named, and has an effect only before the
    // QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());

    QApplication application(argc, argv);
    // Declared after the application and so destroyed before it: a window left over from a failed
    // state must not outlive the QApplication.
    TestScreenFit test;
    // The number of failed tests becomes the exit code, so 0 means that everything fits.
    const int failures = QTest::qExec(&test, argc, argv);
    QDir::setCurrent(previousFolder); // Windows removes no folder a process is in
    return failures;
}

#include "tst_screen_fit.moc"
