#include "screens/splash/splash_screen.h"

#include "platform/async/future_binding.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/state/provider_scope.h"
#include "providers/app_provider.h"
#include "utils/logger_util.h"
#include "utils/network_util.h"

#include <QLabel>
#include <QPixmap>
#include <QPromise>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// The login delay as a future, so that it reaches the page through the same binding as the
// page's answers. The timer's functor goes with `owner`, and the unfinished promise with it,
// which cancels the future.
QFuture<void> elapsed(std::chrono::milliseconds delay, QObject* owner)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QTimer::singleShot(delay, Qt::PreciseTimer, owner, [promise] { promise->finish(); });
    return promise->future();
}

} // namespace

// The logo sits in the resources of the application's static library, which are linked in and
// registered only when code asks for them. At global scope: Q_INIT_RESOURCE declares an extern.
static void registerAssets()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(assets);
        return true;
    }();
    Q_UNUSED(registered);
}

SplashScreen::SplashScreen(std::chrono::milliseconds delay, QWidget* parent)
    : PageScaffold(parent), m_delay(delay)
{
    registerAssets();
    setObjectName(QStringLiteral("splashScreen"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);

    // At the image's own size: no scaling, the label just centres it.
    auto* logo = new QLabel(body);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(QPixmap(QStringLiteral(":/korvane-logo.png")));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo, 0, Qt::AlignCenter);
    setBody(body);
}

void SplashScreen::initState()
{
    appProvider = &ProviderScope::read<AppProvider>(this);
    _checkLoginStatus();
}

void SplashScreen::_checkLoginStatus()
{
    // Nobody waits for this chain. A failure to build the clients leaves the logo on screen.
    const auto printException = [] { LoggerUtil::printException(std::current_exception()); };
    FutureBinding::whenDone(
        NetworkUtil::checkConnectivity(), this,
        [this, printException](bool connected) {
            if (!connected)
                return;
            FutureBinding::whenDone(
                appProvider->initDioClient(std::nullopt), this,
                [this, printException] {
                    FutureBinding::whenDone(
                        elapsed(m_delay, this), this, [this] { _openLogin(); }, printException);
                },
                printException);
        },
        printException);
}

void SplashScreen::_openLogin()
{
    try {
        NavigationStack::of(this)->pushReplacementNamed(QStringLiteral("login"));
    } catch (...) {
        LoggerUtil::printException(std::current_exception());
    }
}
