// korvane-capture: the camera capture service of a photo station with a GenICam camera.
#include "aravis_camera.h"
#include "capture_error.h"
#include "capture_service.h"
#include "capture_settings.h"
#include "unix_signal_watcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>

#include <cstdio>
#include <memory>

namespace {

// An empty path, which is what --config yields when it is not given, selects the system-wide INI.
std::unique_ptr<QSettings> openSettings(const QString& path)
{
    // Beside the application's installation INI: same organisation and scope, own file.
    if (path.isEmpty())
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::SystemScope,
                                           QStringLiteral("Korvane"),
                                           QStringLiteral("korvane-capture"));
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace

// Runs in a fixed order: options, settings, a first try at the camera, then the service until a
// stop signal. Returns 0 after --list, 2 for invalid settings, 1 when the port cannot be opened,
// and otherwise the event loop's own status.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvane-capture"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Takes photos with a GenICam camera for POST /CaptureImage on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("The INI file instead of the installation's."),
                                    QStringLiteral("file"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Overrides [camera] port; 0 picks a free one."),
                                  QStringLiteral("port"));
    const QCommandLineOption fake(QStringLiteral("fake-camera"),
                                  QStringLiteral("Offers Aravis's built-in fake camera "
                                                 "(\"Fake_1\") for demos and tests."));
    const QCommandLineOption list(
        QStringLiteral("list"), QStringLiteral("Lists the cameras found, for [camera] deviceId."));
    parser.addOptions({config, port, fake, list});
    // Handles --help and unknown options by ending the process itself, so the code below sees only
    // options it knows.
    parser.process(app);
    // Listing comes before the settings are loaded, so it works while the INI is still missing or
    // wrong. The fake interface has to be enabled before the search to show up in it.
    if (parser.isSet(list)) {
        if (parser.isSet(fake))
            AravisCamera::enableFakeInterface();
        const QStringList cameras = AravisCamera::listCameras();
        std::printf("%s\n", cameras.isEmpty() ? "no camera found"
                                              : qPrintable(cameras.join(QLatin1Char('\n'))));
        AravisCamera::shutdownLibrary();
        return 0;
    }

    const std::unique_ptr<QSettings> ini = openSettings(parser.value(config));
    CaptureSettings::Loaded loaded = CaptureSettings::load(*ini);
    // A bad port joins the INI's errors, so one run reports them all. The ok flag matters because
    // toInt() gives 0 for text such as "abc", which would otherwise pass as "pick a free port".
    if (parser.isSet(port)) {
        bool ok = false;
        const int value = parser.value(port).toInt(&ok);
        if (!ok || value < 0 || value > 65535)
            loaded.errors << QStringLiteral("--port: expected 0 to 65535");
        else
            loaded.settings.port = value;
    }
    if (!loaded.ok()) {
        std::fprintf(stderr, "korvane-capture: invalid settings in %s:\n",
                     qPrintable(ini->fileName()));
        for (const QString& error : loaded.errors)
            std::fprintf(stderr, "  %s\n", qPrintable(error));
        return 2;
    }
    if (parser.isSet(fake))
        AravisCamera::enableFakeInterface();

    // The camera's frame timeout and the service's limits come from this one object, so the two
    // agree.
    const CaptureService::Limits limits;
    auto camera = std::make_unique<AravisCamera>(loaded.settings, limits.frameTimeout);
    try {
        // A camera present at start checks the settings against its own ranges at once.
        camera->open();
    } catch (const CaptureError& e) {
        // Only settings the camera rejects end the program, since waiting would not cure them. Any
        // other CaptureError, such as a camera that is not plugged in, is logged and the service
        // starts anyway.
        if (e.kind() == CaptureError::Kind::Settings) {
            std::fprintf(stderr, "korvane-capture: invalid settings in %s:\n  %s\n",
                         qPrintable(ini->fileName()), qPrintable(e.cause()));
            return 2;
        }
        std::fprintf(stderr, "korvane-capture: no camera yet (%s); looking for it\n",
                     qPrintable(e.cause()));
    }

    int status = 0;
    {
        // The inner block destroys the service before AravisCamera::shutdownLibrary() runs below
        // it.
        CaptureService service(std::move(camera), loaded.settings.jpegQuality, limits);
        const quint16 bound = service.start(quint16(loaded.settings.port));
        if (bound == 0) {
            std::fprintf(stderr, "korvane-capture: cannot listen on 127.0.0.1 port %d: %s\n",
                         loaded.settings.port, qPrintable(service.listenError()));
            return 1;
        }
        // Quitting through the event loop lets exec() return, so the destructors and the library
        // shutdown still run after a signal.
        UnixSignalWatcher stopSignals;
        QObject::connect(&stopSignals, &UnixSignalWatcher::stopRequested, &app,
                         &QCoreApplication::quit);
        std::printf("KORVANE-CAPTURE READY port=%u\n", unsigned(bound));
        // Output to a pipe is buffered in full, so without the flush a parent process waiting for
        // this line would not see it while exec() runs. The line carries the bound port because
        // port 0 leaves the choice to the system.
        std::fflush(stdout);
        status = QCoreApplication::exec();
    }
    AravisCamera::shutdownLibrary();
    return status;
}
