#pragma once

#include "config/app_config.h"

class ServiceRegistry;

// The process-wide registry of single instances, created at first use.
ServiceRegistry& serviceLocatorInstance();

// Fills the registry once, in dependency order. Does no I/O and builds no HTTP client.
void setupDependencies(const AppConfig& config = AppConfig::load());
