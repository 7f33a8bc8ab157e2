#pragma once

#include "platform/navigation/route_settings.h"

#include <QWidget>

#include <memory>

// Builds the page for a route name (matched exactly, letter case included), or nullptr for a
// name that is not in the table. Throws TypeError when a route's argument has the wrong type.
std::unique_ptr<QWidget> onGenerateRoutes(const RouteSettings& settings);
