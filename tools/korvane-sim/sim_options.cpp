/*
 * Turns the command line into one validated SimOptions, or into an error text. CommandLine
 * declares the options and parse() drives the read functions: command and ports in either case,
 * then the state folder, then either the product of "scan" or the settings and start-up products
 * of "serve". Each read function writes into the shared options and returns false with error set
 * when a value is bad; parse() then drops the half-filled result. Settings read only for "serve"
 * go unchecked in a scan, so "scan --megapixels x" raises no complaint about the number.
 */
#include "sim_options.h"

#include "demo_account.h"
#include "password_hasher.h"

#include <QCommandLineParser>
#include <QDir>

namespace {

// The range check has to precede the cast: 70000 is a valid uint, but as quint16 it would wrap to
// 4464. Text that is not a number also gives nullopt.
std::optional<quint16> port(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    return ok && value <= 65535 ? std::optional<quint16>(quint16(value)) : std::nullopt;
}

// The options, declared once for the parser and for reading the values back.
struct CommandLine {
    CommandLine();

    QCommandLineParser parser;
    const QCommandLineOption stateDir{"state-dir", "Folder of the simulator's own state.", "dir",
                                      ".sim-state"};
    // Has no default value here, as that depends on the state folder; readServe() works it out.
    const QCommandLineOption outputDir{
        "output-dir", "Folder of uploaded photos (default <state>/uploads).", "dir"};
    const QCommandLineOption backendPort{"backend-port", "HTTPS port of the backend API.", "port",
                                         "8080"};
    const QCommandLineOption capturePort{"capture-port", "HTTP port of the capture service.",
                                         "port", "5000"};
    const QCommandLineOption storagePort{"storage-port", "HTTPS port of the storage service.",
                                         "port", "8443"};
    const QCommandLineOption supportPort{"support-port", "HTTP port of the support service.",
                                         "port", "8081"};
    const QCommandLineOption controlPort{"control-port", "HTTP port of the control endpoint.",
                                         "port", "8090"};
    const QCommandLineOption megapixels{"megapixels", "Size of generated photos, up to 45.", "mp",
                                        "24"};
    const QCommandLineOption imageFolder{"image-folder",
                                         "Send the JPEG files of this folder in turn.", "dir"};
    const QCommandLineOption demoUser{"demo-user",
                                      "Demo user name made at the first start: 8 of a-z and _.",
                                      "name", SimOptions::defaultDemoUser};
    const QCommandLineOption apiKey{"api-key",
                                    "Storage API key to accept instead of the stored one.", "key"};
    const QCommandLineOption product{
        "product", "Scan OVP|ARTICLE|BRAND|LAGER for the demo user at start.", "product"};
    const QCommandLineOption noSeed{"no-seed", "Do not scan the sample products at start."};
    const QCommandLineOption iterations{
        "pbkdf2-iterations",
        "PBKDF2-SHA256 iterations of new password hashes (default 600000; fewer only for tests).",
        "n", QString::number(PasswordHasher::defaultIterations)};
    // The default comes from a fresh SimOptions, so the help text and the struct cannot disagree.
    const QCommandLineOption backoff{
        "sign-in-backoff-ms",
        "Wait before checking a sign-in after repeated failures; doubles with each further one.",
        "ms", QString::number(SimOptions().signInBackoffMs)};
    const QCommandLineOption user{"user", "scan: the user the product is scanned for.", "name"};
    const QCommandLineOption ovp{"ovp", "scan: original packaging, Yes or No.", "Yes|No"};
    const QCommandLineOption article{"article", "scan: article number.", "text"};
    const QCommandLineOption brand{"brand", "scan: brand name.", "text"};
    const QCommandLineOption lager{"lager", "scan: storage number.", "text"};
};

// The option members are initialised before this body runs, so they can be registered here. An
// option declared above but left out of these lists would be rejected by the parser as unknown.
CommandLine::CommandLine()
{
    parser.setApplicationDescription(
        "Stands in for the backend API, camera capture, storage and support services on "
        "127.0.0.1.\n"
        "  korvane-sim [serve] [options]   run the services\n"
        "  korvane-sim scan --user NAME --ovp Yes|No --article A --brand B --lager L\n"
        "                                  scan a product for a user of a running simulator\n"
        "                                  (its --state-dir holds the control secret)");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("command", "serve (the default) or scan");
    parser.addOptions({stateDir, outputDir, backendPort, capturePort, storagePort, supportPort,
                       controlPort, megapixels, imageFolder, demoUser, apiKey, product, noSeed,
                       user, ovp, article, brand, lager});
    parser.addOptions({iterations, backoff});
}

// With no positional argument the command keeps the default of SimOptions; "scan" is the one word
// that changes it. Two words, such as "serve scan", are refused.
bool readCommand(const CommandLine& line, SimOptions& options, QString* error)
{
    const QStringList positional = line.parser.positionalArguments();
    if (positional.size() > 1 ||
        (positional.size() == 1 && positional.first() != "serve" && positional.first() != "scan")) {
        *error = QStringLiteral("unknown command: %1").arg(positional.join(' '));
        return false;
    }
    if (positional.value(0) == "scan")
        options.command = SimOptions::Command::Scan;
    return true;
}

// Runs for both commands, so a bad --storage-port stops "scan" as well, although that posts to the
// control port alone.
bool readPorts(const CommandLine& line, SimOptions& options, QString* error)
{
    // Pairs each option with the field it fills; the name in the error comes from the option
    // itself, so a new port needs just one more row.
    const std::pair<const QCommandLineOption*, quint16*> ports[] = {
        {&line.backendPort, &options.backendPort},
        {&line.capturePort, &options.capturePort},
        {&line.storagePort, &options.storagePort},
        {&line.supportPort, &options.supportPort},
        {&line.controlPort, &options.controlPort}};
    for (const auto& [option, target] : ports) {
        const auto value = port(line.parser.value(*option));
        if (!value) {
            *error =
                QStringLiteral("--%1 must be a port from 0 to 65535").arg(option->names().first());
            return false;
        }
        *target = *value;
    }
    return true;
}

// The product that "scan" hands to the running simulator.
bool readScan(const CommandLine& line, SimOptions& options, QString* error)
{
    options.scanUser = line.parser.value(line.user);
    // Has the shape of a scan request, so the checks and messages of
    // ScannedProduct::fromScanRequest() apply before anything is sent. An option left out reads as
    // empty text and is refused there.
    const boost::json::object request{{"ovp", line.parser.value(line.ovp).toStdString()},
                                      {"article", line.parser.value(line.article).toStdString()},
                                      {"brand", line.parser.value(line.brand).toStdString()},
                                      {"lager", line.parser.value(line.lager).toStdString()}};
    const auto scanned = ScannedProduct::fromScanRequest(request, error);
    // Overwrites any message from the product check: when both are bad, the missing --user is the
    // one reported.
    if (options.scanUser.isEmpty()) {
        *error = QStringLiteral("--user is required");
        return false;
    }
    if (!scanned)
        return false;
    options.scanProduct = *scanned;
    return true;
}

// Folders, photo size, demo account and sign-in settings of "serve".
bool readServe(const CommandLine& line, SimOptions& options, QString* error)
{
    const QCommandLineParser& parser = line.parser;
    // Needs options.stateDir, so parse() must set that first. A given folder is resolved against
    // the current directory; with a state folder /tmp/s the default is /tmp/s/uploads.
    options.outputDir = parser.isSet(line.outputDir)
                            ? QDir(parser.value(line.outputDir)).absolutePath()
                            : QDir(options.stateDir).filePath("uploads");
    // Guarded by isSet() because QDir takes an empty path as the current directory, which would
    // then pass for a chosen image folder.
    if (parser.isSet(line.imageFolder))
        options.imageFolder = QDir(parser.value(line.imageFolder)).absolutePath();
    // Shared by the three conversions below; each one sets it anew, so it must be tested before
    // the next.
    bool ok = false;
    options.megapixels = parser.value(line.megapixels).toDouble(&ok);
    if (!ok || options.megapixels < 0.1 || options.megapixels > 45.0) {
        *error = QStringLiteral("--megapixels must be a number from 0.1 to 45");
        return false;
    }
    options.demoUser = parser.value(line.demoUser);
    if (!DemoAccount::isValidUserName(options.demoUser)) {
        *error = QStringLiteral("--demo-user must be 8 characters of a-z and _");
        return false;
    }
    options.passwordIterations = parser.value(line.iterations).toInt(&ok);
    if (!ok || options.passwordIterations < 1000 || options.passwordIterations > 10000000) {
        *error = QStringLiteral("--pbkdf2-iterations must be a number from 1000 to 10000000");
        return false;
    }
    options.signInBackoffMs = parser.value(line.backoff).toInt(&ok);
    if (!ok || options.signInBackoffMs < 1 || options.signInBackoffMs > 600000) {
        *error = QStringLiteral("--sign-in-backoff-ms must be a number from 1 to 600000");
        return false;
    }
    options.apiKey = parser.value(line.apiKey);
    options.seedProducts = !parser.isSet(line.noSeed);
    return true;
}

// The products scanned for the demo user at start-up, each checked like a scan.
bool readProducts(const CommandLine& line, SimOptions& options, QString* error)
{
    // The option may be given more than once; values() returns every one in the order typed.
    for (const QString& text : line.parser.values(line.product)) {
        // Empty parts are kept: "Yes|A||L" still has four fields and is refused for its empty
        // brand, while a "|" inside a brand makes five and fails the count.
        const QStringList fields = text.split(QLatin1Char('|'));
        if (fields.size() != 4) {
            *error = QStringLiteral("--product must be OVP|ARTICLE|BRAND|LAGER: %1").arg(text);
            return false;
        }
        const boost::json::object request{{"ovp", fields[0].toStdString()},
                                          {"article", fields[1].toStdString()},
                                          {"brand", fields[2].toStdString()},
                                          {"lager", fields[3].toStdString()}};
        const auto scanned = ScannedProduct::fromScanRequest(request, error);
        if (!scanned)
            return false;
        options.products.append(*scanned);
    }
    return true;
}

} // namespace

// The first entry of arguments must be the program name, which the parser skips. error must not be
// null, as each failure writes to it.
std::optional<SimOptions> SimOptions::parse(const QStringList& arguments, QString* error)
{
    CommandLine line;
    if (!line.parser.parse(arguments)) {
        *error = line.parser.errorText();
        return std::nullopt;
    }
    // Handled ahead of the value checks, so --help works even beside a bad port number. Asking for
    // both shows the help.
    if (line.parser.isSet("help") || line.parser.isSet("version")) {
        if (line.parser.isSet("help"))
            line.parser.showHelp(0); // exits
        line.parser.showVersion();   // exits
    }

    SimOptions options;
    // The || stops at the first failure, so error keeps that message instead of a later one.
    if (!readCommand(line, options, error) || !readPorts(line, options, error))
        return std::nullopt;
    // Must come before readServe(), which derives the upload folder from it. Being absolute, it
    // does not move with a later change of working directory.
    options.stateDir = QDir(line.parser.value(line.stateDir)).absolutePath();
    if (options.command == Command::Scan)
        return readScan(line, options, error) ? std::optional(options) : std::nullopt;
    if (!readServe(line, options, error) || !readProducts(line, options, error))
        return std::nullopt;
    return options;
}
