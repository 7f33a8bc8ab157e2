#include "screens/splash/splash_screen.h"

#include "platform/async/future_binding.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/state/provider_scope.h"
#include "providers/app_provider.h"
#include "utils/logger_util.h"
#include "utils/network_util.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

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

SplashScreen::SplashScreen(QWidget* parent) : PageScaffold(parent)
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
                [this] {
                    QTimer::singleShot(loginDelay, Qt::PreciseTimer, this,
                                       &SplashScreen::_openLogin);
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
