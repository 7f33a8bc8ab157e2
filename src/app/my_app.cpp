#include "app/my_app.h"

#include "app/navigation_service.h"
#include "app/setup_dependencies.h"
#include "media/photo_decoder.h"
#include "platform/http/tls_trust.h"
#include "platform/messages/messenger_host.h"
#include "platform/registry/service_registry.h"
#include "platform/state/provider_scope.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "providers/canon_camera_provider.h"
#include "providers/get_camera_provider.h"
#include "providers/home_provider.h"
#include "providers/support_provider.h"
#include "providers/user_details_provider.h"
#include "repositories/local_repository.h"
#include "repositories/network_repository.h"
#include "route/routes_generate.h"
#include "services/networks/dio_client_network.h"
#include "services/networks/dio_storage_box_client_network.h"
#include "utils/navigation_util.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

MyApp::MyApp() : MyApp(serviceLocatorInstance(), Timings{}) {}

MyApp::MyApp(ServiceRegistry& registry, Timings timings, QWidget* parent)
    : QWidget(parent), m_providers(new ProviderScope(this))
{
    setWindowTitle(QStringLiteral("Korvane Web"));

    // Created at first lookup, in this order of registration, each handed what it works with.
    m_providers->addFactory<AppProvider>([&registry] {
        return std::make_unique<AppProvider>(registry.get<DioClientNetwork>(),
                                             registry.get<DioStorageBoxClientNetwork>());
    });
    m_providers->addFactory<AuthProvider>([&registry] {
        return std::make_unique<AuthProvider>(registry.get<DioClientNetwork>(),
                                              registry.get<LocalRepository>());
    });
    m_providers->addFactory<HomeProvider>(
        [&registry] { return std::make_unique<HomeProvider>(registry.get<NetworkRepository>()); });
    m_providers->addFactory<SupportProvider>([&registry] {
        return std::make_unique<SupportProvider>(registry.get<NetworkRepository>());
    });
    m_providers->addFactory<CanonCameraProvider>(
        [] { return std::make_unique<CanonCameraProvider>(); });
    m_providers->addFactory<UserDetailsProvider>([&registry] {
        return std::make_unique<UserDetailsProvider>(registry.get<LocalRepository>());
    });
    m_providers->addFactory<GetCameraProvider>([&registry] {
        return std::make_unique<GetCameraProvider>(registry.get<NetworkRepository>());
    });

    m_navigator = new NavigationStack(
        [&registry, splashDelay = timings.splashDelay](const RouteSettings& settings) {
            return onGenerateRoutes(settings, registry.get<AppConfig>(), splashDelay);
        },
        &navigationService().navigationKey, this);
    m_navigator->setTransitionDuration(timings.transition);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);

    // Created after the stack so it sits above it.
    m_messenger = new MessengerHost(this);

    m_navigator->pushNamed(QStringLiteral("splash"));
}

void MyApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_warmUpScheduled)
        return;
    // The window paints when it is first exposed; watching for that starts the warm-ups after
    // the first paint, not while the window is still being built (a timer set in the constructor
    // fires before it).
    QWindow* handle = window()->windowHandle();
    if (handle && !handle->isExposed())
        handle->installEventFilter(this);
    else
        scheduleWarmUps();
}

bool MyApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && !m_warmUpScheduled) {
        watched->removeEventFilter(this);
        scheduleWarmUps();
    }
    return QWidget::eventFilter(watched, event);
}

void MyApp::scheduleWarmUps()
{
    m_warmUpScheduled = true;
    // After the exposure being handled has been painted: the first photo then need not also
    // find and load the JPEG codec, nor the first HTTPS request the TLS library.
    QTimer::singleShot(0, this, [] {
        PhotoDecoder::warmUp();
        TlsTrust::warmUp();
    });
}
