#include "screens/splash/splash_screen.h"

#include "platform/navigation/navigation_stack.h"
#include "platform/state/provider_scope.h"
#include "providers/app_provider.h"
#include "utils/logger_util.h"
#include "utils/network_util.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

SplashScreen::SplashScreen(QWidget* parent) : PageScaffold(parent)
{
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
    NetworkUtil::checkConnectivity().then(this, [this](bool connected) {
        if (!connected)
            return;
        appProvider->initDioClient(std::nullopt)
            .then(this,
                  [this] {
                      QTimer::singleShot(loginDelay, Qt::PreciseTimer, this,
                                         &SplashScreen::_openLogin);
                  })
            .onFailed(this, [] { LoggerUtil::printException(std::current_exception()); });
    });
}

void SplashScreen::_openLogin()
{
    try {
        NavigationStack::of(this)->pushReplacementNamed(QStringLiteral("login"));
    } catch (...) {
        LoggerUtil::printException(std::current_exception());
    }
}
