#pragma once

#include "config/app_config.h"
#include "platform/navigation/route_settings.h"

#include <QWidget>

#include <chrono>
#include <memory>

// Builds the page for a route name (matched exactly, letter case included), or nullptr for a
// name that is not in the table. Throws TypeError when a route's argument has the wrong type.
// `config` is what the pages may show of the settings (the login's test account);
// `splashDelay` is how long the splash waits once the clients exist.
std::unique_ptr<QWidget> onGenerateRoutes(const RouteSettings& settings, const AppConfig& config,
                                          std::chrono::milliseconds splashDelay);
