/*
 * Picks the page for a route by comparing its name with a fixed list, and checks the argument of
 * those pages that need one. The check runs before the page is constructed, so a wrong argument
 * throws without leaving a half-built widget. Pages are created without a parent, and the caller
 * owns the result.
 */
#include "route/routes_generate.h"

#include "platform/errors/type_error.h"
#include "screens/camera_file_upload/industrial_camera_file_upload_screen.h"
#include "screens/home/home_screen.h"
#include "screens/login/login_screen.h"
#include "screens/splash/splash_screen.h"
#include "screens/support_screen/support_screen.h"
#include "screens/user_details_screen/user_details_screen.h"

namespace {

// The argument must hold exactly T: no conversion (a number is not a user id text).
template <typename T> T argumentOf(const RouteSettings& settings, const char* expected)
{
    // Types are compared first because QVariant::value converts silently: a variant holding the
    // number 7 would otherwise reach the home page as the text "7".
    const QMetaType wanted = QMetaType::fromType<T>();
    if (settings.arguments.metaType() != wanted) {
        const char* actual =
            settings.arguments.isValid() ? settings.arguments.metaType().name() : "Null";
        throw TypeError(actual ? actual : "unknown", expected,
                        "arguments of route '" + settings.name.toStdString() + "'");
    }
    return settings.arguments.value<T>();
}

} // namespace

std::unique_ptr<QWidget> onGenerateRoutes(const RouteSettings& settings, const AppConfig& config,
                                          std::chrono::milliseconds splashDelay)
{
    const QString& name = settings.name;
    if (name == QLatin1String("splash"))
        return std::make_unique<SplashScreen>(splashDelay);
    if (name == QLatin1String("login"))
        return std::make_unique<LoginScreen>(config);
    if (name == QLatin1String("Home"))
        return std::make_unique<HomeScreen>(argumentOf<QString>(settings, "String"));
    if (name == QLatin1String("userDetails"))
        return std::make_unique<UserDetailsScreen>(
            argumentOf<ImgCheckResponseWrapper>(settings, "ImgCheckResponseWrapper"));
    // The capture screen pushes this exact string to open itself for the next photo, so a change
    // of spelling must be made in both places.
    if (name == QLatin1String("indusrtialCamera"))
        return std::make_unique<IndustrialCameraFileUploadScreen>(
            argumentOf<SingleFileUploadArgs>(settings, "SingleFileUploadArgs"));
    if (name == QLatin1String("support"))
        return std::make_unique<SupportScreen>();
    return nullptr;
}
