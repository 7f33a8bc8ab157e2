/*
 * Drives the application's own widgets and storage provider inside the benchmark process and
 * stamps the moments of each step. The constructor registers the configuration, and start() must
 * succeed before a photo or a lone upload, since both go through m_app. takePhoto() gets its page
 * from captureScreen(), which opens a new product when no capture screen is current, so it can be
 * called repeatedly. Waiting is done in nested event loops on the calling thread, which lets
 * timers, painting and network answers go on meanwhile.
 */
#include "app_under_test.h"

#include "bench_clock.h"
#include "paint_probe.h"

#include "app/my_app.h"
#include "app/setup_dependencies.h"
#include "config/app_config.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/state/provider_scope.h"
#include "platform/theme/material_theme.h"
#include "providers/app_provider.h"
#include "providers/get_camera_provider.h"
#include "screens/camera_file_upload/review_panel.h"
#include "screens/camera_file_upload/single_file_upload_args.h"
#include "wrapper/img_check_response_wrapper.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

const QString kUserId = QStringLiteral("42");
const QString kLager = QStringLiteral("L-100");
constexpr auto kTransitionTimeout = 10s;
constexpr auto kCaptureTimeout = 60s;
constexpr auto kUploadTimeout = 120s;

} // namespace

// Puts the settings in place but makes no window: m_app stays null until start() creates it.
AppUnderTest::AppUnderTest(const Peers& peers)
{
    // With no application object, or one that is not a QApplication, the cast gives null and the
    // theme is left out.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        MaterialTheme::apply(*application);
    AppConfig config;
    const QString storage = QStringLiteral("localhost:%1").arg(peers.storagePort);
    config.backendHost = storage; // never asked: the product is opened directly
    config.storageHost = storage;
    config.uploadHost = storage;
    config.supportHost = QStringLiteral("127.0.0.1:%1").arg(peers.capturePort);
    config.captureRoot = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(peers.capturePort));
    config.storageApiKey = QStringLiteral("bench-storage-key-0123456789abcdef0123456");
    config.extraCaFile = peers.caFile;
    setupDependencies(config); // the product's time-outs
}

// Defined here, where MyApp is a complete type: the header only declares it, and unique_ptr needs
// the full class to delete it.
AppUnderTest::~AppUnderTest() = default;

// An empty string means success; otherwise the text names the first step that failed, and later
// steps are not tried.
QString AppUnderTest::start()
{
    m_app = std::make_unique<MyApp>();
    m_app->resize(1440, 900); // as main() opens it
    m_app->show();
    if (!QTest::qWaitForWindowExposed(m_app.get()))
        return QStringLiteral("the window was not shown");
    // What the splash does before it hands over: build both clients (no session here).
    bool built = false;
    m_app->providers()->get<AppProvider>().initDioClient(std::nullopt).then(this, [&built] {
        built = true;
    });
    if (!waitUntil([&built] { return built; }, kTransitionTimeout))
        return QStringLiteral("the HTTP clients were not built");
    QString error;
    if (!captureScreen(&error))
        return error;
    return {};
}

// Measures in two stages on the same thread: first the connection with its 300 ms settling time,
// then the upload itself. A status other than 200, an exception and a time-out all come back as ok
// == false with an error text; after a time-out the three durations stay zero.
AppUnderTest::Upload AppUnderTest::uploadAlone(const QByteArray& jpeg)
{
    struct Ended {
        bool done = false;
        qint64 ns = 0;
        qint64 cpuNs = 0;
        Upload upload;
    };
    // Shared: should the wait give up, the answer may still come later. Waited for in an event
    // loop the answer ends, not by polling, whose wake-ups would count as the upload's.
    auto ended = std::make_shared<Ended>();
    auto& provider = m_app->providers()->get<GetCameraProvider>();
    // The handshakes end well within this on loopback; an idle loop costs next to nothing.
    const qint64 prepareCpuNs = BenchClock::threadCpuNs();
    provider.prepareUploadProvider();
    settle(300ms);
    const qint64 preparedCpuNs = BenchClock::threadCpuNs();
    QEventLoop loop;
    QTimer::singleShot(kUploadTimeout, &loop, &QEventLoop::quit);
    const qint64 startNs = BenchClock::nowNs();
    const qint64 startCpuNs = BenchClock::threadCpuNs();
    // Taking the whole QFuture instead of the int makes the continuation run for a failed upload
    // too; a plain int continuation would be skipped when the future holds an exception.
    provider.uploadJpegProvider(jpeg, QStringLiteral("bench"), QStringLiteral("P1"))
        .then(this, [ended, loop = QPointer<QEventLoop>(&loop)](QFuture<int> answered) {
            // Both clocks are read before anything else, so that unpacking the result is not
            // counted as upload time.
            ended->ns = BenchClock::nowNs();
            ended->cpuNs = BenchClock::threadCpuNs();
            ended->done = true;
            try {
                // result() rethrows an exception stored in the future, which is how a failed
                // request reaches the catch below.
                const int status = answered.result();
                ended->upload.ok = status == 200;
                if (!ended->upload.ok)
                    ended->upload.error = QStringLiteral("status %1").arg(status);
            } catch (const std::exception& error) {
                ended->upload.error = QString::fromLocal8Bit(error.what());
            }
            // The loop lives on the caller's stack. If the wait has given up and returned, the
            // QPointer is null and the late answer only fills the shared record.
            if (loop)
                loop->quit();
        });
    // An answer already handled has called quit() on a loop that was not running, which has no
    // effect; entering exec() then would sit out the whole time-out.
    if (!ended->done)
        loop.exec();
    if (!ended->done) {
        Upload upload;
        upload.error = QStringLiteral("not answered within 120 s");
        return upload;
    }
    Upload upload = ended->upload;
    upload.wallNs = ended->ns - startNs;
    upload.prepareCpuNs = preparedCpuNs - prepareCpuNs;
    upload.windowCpuNs = ended->cpuNs - startCpuNs;
    return upload;
}

void AppUnderTest::settle(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The condition is tested before any event is handled, so one that already holds costs no wait. It
// is tested again at the end, so one that comes true just as the time-out fires still counts as
// success.
bool AppUnderTest::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    if (done())
        return true;
    // Checked every 2 ms: the moments themselves are taken where they happen, not here.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(2);
    // The loop is the timer's context object: when the wait ends early and the loop is destroyed,
    // the pending time-out goes with it.
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Reuses the current page if it is a capture screen, otherwise walks through the routes to open
// one. On failure it returns null and fills *error, which must not be null.
QWidget* AppUnderTest::captureScreen(QString* error)
{
    NavigationStack* stack = m_app->navigator();
    if (!waitUntil([stack] { return !stack->isTransitionRunning(); }, kTransitionTimeout)) {
        *error = QStringLiteral("a screen transition did not end");
        return nullptr;
    }
    QWidget* page = stack->currentPage();
    if (page && page->objectName() == QLatin1String("captureScreen"))
        return page;
    // A new product of four photos, opened the way the operator reaches it.
    ImgCheckResponseWrapper product;
    product.ovp = QStringLiteral("No");
    product.articleNumber = QStringLiteral("A-1");
    product.brandName = QStringLiteral("Brand");
    product.lagerNumber = kLager;
    // The stack is rebuilt from Home for each product, so pages do not pile up over a long series.
    stack->pushNamedAndRemoveUntil(QStringLiteral("Home"), kUserId, NavigationStack::removeAll());
    stack->pushNamed(QStringLiteral("userDetails"), QVariant::fromValue(product));
    page = stack->pushNamed(
        QStringLiteral("indusrtialCamera"),
        QVariant::fromValue(SingleFileUploadArgs().copyWith(1, 4, kLager, kUserId)));
    if (!waitUntil([stack] { return !stack->isTransitionRunning(); }, kTransitionTimeout)) {
        *error = QStringLiteral("a screen transition did not end");
        return nullptr;
    }
    if (!page || page->objectName() != QLatin1String("captureScreen")) {
        *error = QStringLiteral("no capture screen (object name \"captureScreen\") opened");
        return nullptr;
    }
    return page;
}

// Goes through tap, paint, review, "Weiter" and the slide, stamping each as it happens. On any
// failure it returns early with ok false and an error; stamps taken up to then stay set and the
// later ones stay zero.
AppUnderTest::Photo AppUnderTest::takePhoto(std::chrono::milliseconds review, bool keepImage)
{
    Photo photo;
    QWidget* screen = captureScreen(&photo.error);
    if (!screen)
        return photo;
    auto* area = screen->findChild<QWidget*>(QStringLiteral("captureArea"));
    auto* panel = screen->findChild<QWidget*>(QStringLiteral("reviewPanel"));
    auto* next = screen->findChild<QWidget*>(QStringLiteral("continueButton"));
    if (!area || !panel || !next || !area->isVisible()) {
        photo.error = QStringLiteral("the capture screen lacks a visible \"captureArea\", or "
                                     "\"reviewPanel\" or \"continueButton\"");
        return photo;
    }

    // The probe has to watch the panel before the click, or a quick paint could be missed.
    PaintProbe probe;
    probe.watch(panel);
    photo.tapNs = BenchClock::nowNs();
    QTest::mouseClick(area, Qt::LeftButton);
    if (!waitUntil([&probe] { return probe.paintedNs().has_value(); }, kCaptureTimeout)) {
        photo.error = QStringLiteral("no photo was painted within 60 s of the tap");
        return photo;
    }
    photo.paintedNs = *probe.paintedNs();
    // Widget sizes are in logical pixels, so they are scaled: a panel of 800x600 at a ratio of 1.5
    // gives 1200x900.
    m_reviewPixels = (QSizeF(panel->size()) * panel->devicePixelRatioF()).toSize();
    if (auto* review = qobject_cast<ReviewPanel*>(panel); review && keepImage)
        photo.image = review->image();

    // This is the duration parameter again; the ReviewPanel pointer of the same name ends with the
    // if statement above.
    settle(review);

    // The answer is handled when the next screen (the next photo's, or Home) replaces this
    // one; a failed upload closes the dialog and leaves this screen in place.
    NavigationStack* stack = m_app->navigator();
    // Should the old screen be deleted on navigation, this turns null and the comparison with the
    // new current page still tells them apart.
    QPointer<QWidget> shown = screen;
    auto failed = std::make_shared<bool>(false);
    const QMetaObject::Connection watch =
        connect(stack, &NavigationStack::routesChanged, this, [&photo, stack, shown, failed] {
            // The first change of page is the answer; later route changes must not overwrite its
            // stamps.
            if (photo.answeredNs)
                return;
            if (stack->currentPage() != shown) {
                photo.answeredNs = BenchClock::nowNs();
                photo.answeredCpuNs = BenchClock::threadCpuNs();
            } else if (stack->topRoute() == shown) {
                // The dialog is gone: success navigates right after, in the same call.
                QTimer::singleShot(0, stack, [stack, shown, failed] {
                    *failed = stack->currentPage() == shown && stack->topRoute() == shown;
                });
            }
        });
    // Stamped before the click, so work done directly in the click handler counts towards the
    // upload.
    photo.weiterNs = BenchClock::nowNs();
    photo.weiterCpuNs = BenchClock::threadCpuNs();
    QTest::mouseClick(next, Qt::LeftButton);
    const bool ended =
        waitUntil([&photo, failed] { return photo.answeredNs || *failed; }, kUploadTimeout);
    // The handler holds a reference to the local photo, so it is disconnected before any of the
    // returns below.
    disconnect(watch);
    if (!ended || *failed) {
        photo.error = ended ? QStringLiteral("the upload failed (\"Weiter\" left the photo)")
                            : QStringLiteral("the upload was not answered within 120 s");
        return photo;
    }
    if (!waitUntil([stack] { return !stack->isTransitionRunning(); }, kTransitionTimeout)) {
        photo.error = QStringLiteral("the slide to the next screen did not end");
        return photo;
    }
    // Found by polling every 2 ms, so this moment is coarser than the ones stamped in handlers.
    photo.settledNs = BenchClock::nowNs();
    photo.ok = true;
    return photo;
}
