#pragma once

#include "config/app_config.h"
#include "services/networks/http_timeouts.h"

class ServiceRegistry;

// The process-wide registry of single instances, created at first use.
ServiceRegistry& serviceLocatorInstance();

// Fills `registry` once, in dependency order. Does no I/O and builds no HTTP client.
// The product's time-outs are 30 s; tests hand in shorter ones and a registry of their own, so
// each test can start from a fresh object graph.
void setupDependencies(ServiceRegistry& registry, const AppConfig& config,
                       HttpTimeouts timeouts = {});

// Fills the process-wide registry.
void setupDependencies(const AppConfig& config = AppConfig::load(), HttpTimeouts timeouts = {});
