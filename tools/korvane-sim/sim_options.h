#pragma once

#include "password_hasher.h"
#include "scanned_product.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The command line: "korvane-sim [serve] ..." runs the services, "korvane-sim scan ..." scans a
// product through the control endpoint of a simulator that is running.
struct SimOptions {
    enum class Command { Serve, Scan };

    Command command = Command::Serve;
    QString stateDir;
    QString outputDir;
    QString imageFolder;
    QString demoUser;
    QString apiKey;
    quint16 backendPort = 8080;
    quint16 capturePort = 5000;
    quint16 storagePort = 8443;
    quint16 supportPort = 8081;
    quint16 controlPort = 8090;
    double megapixels = 24.0;
    bool seedProducts = true;
    int passwordIterations = PasswordHasher::defaultIterations; // of new password hashes
    int signInBackoffMs = 500;      // first wait after repeated failed sign-ins
    QList<ScannedProduct> products; // scanned for the demo user at start-up

    // Only for "scan".
    QString scanUser;
    ScannedProduct scanProduct;

    static constexpr auto defaultDemoUser = "demo_opr";

    // Returns nothing and sets error (or leaves it empty after printing help or the version).
    static std::optional<SimOptions> parse(const QStringList& arguments, QString* error);
};
