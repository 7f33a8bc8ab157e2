// GLib first: its headers use "signals" as a name, which Qt defines as a keyword.
#include <arv.h>

#include "aravis_camera.h"

#include "capture_error.h"
#include "g_error_slot.h"

#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcCamera, "korvane.capture.camera")

namespace {

// Number of frame-sized buffers that createStream gives to the stream. A buffer taken out has to
// be pushed back, or later photos run short of them.
constexpr guint kStreamBuffers = 2;

// These texts are for the operator. The technical cause travels separately as the second argument
// of CaptureError.
const QString kNoCamera = QStringLiteral("Keine Kamera verbunden. Bitte Kabel und Stromversorgung "
                                         "der Kamera prüfen.");
const QString kCameraLost = QStringLiteral("Die Verbindung zur Kamera ist abgebrochen. Bitte Kabel "
                                           "prüfen und erneut versuchen.");
const QString kBadSetting = QStringLiteral("Die Kamera-Einstellungen passen nicht zu dieser "
                                           "Kamera. Bitte IT verständigen.");

// Maps the camera's pixel format to one that can be converted. An empty result is not an error
// yet; takeFrame turns it into a settings error that lists the accepted names.
std::optional<FrameFormat> frameFormatOf(ArvPixelFormat format)
{
    switch (format) {
    case ARV_PIXEL_FORMAT_MONO_8:
        return FrameFormat::Mono8;
    case ARV_PIXEL_FORMAT_MONO_16:
        return FrameFormat::Mono16;
    case ARV_PIXEL_FORMAT_BAYER_RG_8:
        return FrameFormat::BayerRG8;
    case ARV_PIXEL_FORMAT_BAYER_GR_8:
        return FrameFormat::BayerGR8;
    case ARV_PIXEL_FORMAT_BAYER_GB_8:
        return FrameFormat::BayerGB8;
    case ARV_PIXEL_FORMAT_BAYER_BG_8:
        return FrameFormat::BayerBG8;
    case ARV_PIXEL_FORMAT_RGB_8_PACKED:
        return FrameFormat::RGB8;
    case ARV_PIXEL_FORMAT_BGR_8_PACKED:
        return FrameFormat::BGR8;
    default:
        return std::nullopt;
    }
}

// Aravis returns a null pointer for a value it cannot supply; that becomes an empty text here.
QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// Aravis may call this from another thread, so it does no more than set an atomic flag. The camera
// is closed later, when takeFrame or acquireOnce sees the flag.
void onControlLost(ArvDevice*, gpointer lost)
{
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

// Throws a settings error naming the key when `value` is outside the camera's own range.
void checkBounds(const char* key, double value, double min, double max)
{
    if (value < min || value > max)
        throw CaptureError(kBadSetting,
                           QStringLiteral("[camera] %1 = %2 is outside this camera's "
                                          "range %3 to %4")
                               .arg(QLatin1String(key))
                               .arg(value, 0, 'g', 10)
                               .arg(min, 0, 'g', 10)
                               .arg(max, 0, 'g', 10),
                           CaptureError::Kind::Settings);
}

} // namespace

AravisCamera::AravisCamera(CaptureSettings settings, std::chrono::milliseconds frameTimeout)
    : m_settings(std::move(settings)), m_frameTimeout(frameTimeout)
{
}

AravisCamera::~AravisCamera()
{
    close();
}

// Adds the simulated camera of Aravis to the devices found by the next update of the device list.
void AravisCamera::enableFakeInterface()
{
    arv_enable_interface("Fake");
}

// The index-based queries read the list made by the last update, so the update has to come first.
QStringList AravisCamera::listCameras()
{
    arv_update_device_list();
    QStringList lines;
    for (unsigned i = 0; i < arv_get_n_devices(); ++i)
        lines << QStringLiteral("%1  serial %2  model %3  address %4")
                     .arg(text(arv_get_device_id(i)), text(arv_get_device_serial_nbr(i)),
                          text(arv_get_device_model(i)), text(arv_get_device_address(i)));
    return lines;
}

// Ends the library's own threads and interfaces, so cameras must be closed before this is called.
void AravisCamera::shutdownLibrary()
{
    arv_shutdown();
}

// Three things must hold: a camera object exists, control was not reported lost, and the camera
// has answered recently. A camera can therefore count as not open while its objects still exist;
// open() then closes them before it starts again.
bool AravisCamera::isOpen() const
{
    return m_camera && !m_lost->load() && answering();
}

// Without a probe, as while open() is still applying settings, there is nothing to measure and the
// camera counts as answering.
bool AravisCamera::answering() const
{
    return !m_probe || m_probe->answeredWithin(silenceLimit);
}

// With no deviceId configured the first camera in the list wins. Otherwise the setting must equal
// the id, serial number, physical id or address of a camera exactly; whichever matched, the id is
// returned. If none fits, the error lists the ids seen up to the end of the search.
QString AravisCamera::findDevice() const
{
    arv_update_device_list();
    const unsigned count = arv_get_n_devices();
    QStringList seen;
    for (unsigned i = 0; i < count; ++i) {
        const QString id = text(arv_get_device_id(i));
        seen << id;
        if (m_settings.deviceId.isEmpty())
            return id;
        // A device need not have all four names, so null entries are skipped.
        for (const char* candidate : {arv_get_device_id(i), arv_get_device_serial_nbr(i),
                                      arv_get_device_physical_id(i), arv_get_device_address(i)}) {
            if (candidate && m_settings.deviceId == QString::fromUtf8(candidate))
                return id;
        }
    }
    const QString wanted = m_settings.deviceId.isEmpty()
                               ? QStringLiteral("any camera")
                               : QStringLiteral("camera \"%1\"").arg(m_settings.deviceId);
    throw CaptureError(kNoCamera,
                       QStringLiteral("%1 not found; connected: %2")
                           .arg(wanted, seen.isEmpty() ? QStringLiteral("none")
                                                       : seen.join(QStringLiteral(", "))));
}

// Can be called again at any time, since it first releases what an earlier call left. After a
// failure the camera is closed again, so no half-configured camera stays behind.
void AravisCamera::open()
{
    close();
    const QString deviceId = findDevice();
    GErrorSlot error;
    m_camera.reset(arv_camera_new(deviceId.toUtf8().constData(), error.out()));
    if (!m_camera)
        throw CaptureError(
            kNoCamera, QStringLiteral("opening \"%1\" failed: %2").arg(deviceId, error.message()));
    // Cleared only after close() has disconnected the old handler, and before the new one is
    // connected, so that a loss reported from here on is kept.
    m_lost->store(false);
    m_lostHandler = g_signal_connect(arv_camera_get_device(m_camera.get()), "control-lost",
                                     G_CALLBACK(onControlLost), m_lost.get());
    try {
        // The settings go first because the region and the pixel format determine the payload size
        // from which createStream allocates its buffers.
        apply();
        createStream();
    } catch (...) {
        close();
        throw;
    }
    // Started only once the camera is fully set up, so the probe exists exactly for a camera that
    // was opened successfully.
    m_probe =
        std::make_unique<ControlChannelProbe>(arv_camera_get_device(m_camera.get()), probePeriod);
    // Errors are ignored here: a model or serial number that cannot be read becomes an empty text
    // and does not stop the camera from being used.
    m_identity = {text(arv_camera_get_model_name(m_camera.get(), nullptr)),
                  text(arv_camera_get_device_serial_number(m_camera.get(), nullptr)), deviceId};
    qCInfo(lcCamera).noquote() << "opened" << deviceId << m_identity.model << m_identity.serial
                               << (m_softwareTrigger ? "(software trigger)" : "(free run)");
}

// Writes the configured settings and leaves unset ones as the camera has them. A setting that is
// refused throws a settings error naming its key. The acquisition mode and the trigger have
// fallbacks instead, because cameras differ in what they support.
void AravisCamera::apply()
{
    ArvCamera* camera = m_camera.get();
    GErrorSlot error;
    auto check = [&](const char* what) {
        if (error.failed())
            throw CaptureError(kBadSetting,
                               QStringLiteral("%1: %2").arg(QLatin1String(what), error.message()),
                               CaptureError::Kind::Settings);
    };
    if (m_settings.pixelFormat) {
        const QByteArray name = FrameFormats::name(*m_settings.pixelFormat).toLatin1();
        // Asked beforehand so that the error can name the unsupported format plainly.
        if (!arv_camera_is_enumeration_entry_available(camera, "PixelFormat", name.constData(),
                                                       nullptr))
            throw CaptureError(kBadSetting,
                               QStringLiteral("[camera] pixelFormat = %1 is not offered by this "
                                              "camera")
                                   .arg(QString::fromLatin1(name)),
                               CaptureError::Kind::Settings);
        arv_camera_set_pixel_format_from_string(camera, name.constData(), error.out());
        check("[camera] pixelFormat");
    }
    applyRegion();
    if (m_settings.exposureUs) {
        double min = 0;
        double max = 0;
        // Automatic exposure would override the fixed value. Its error is ignored because a camera
        // without that feature has nothing to switch off.
        arv_camera_set_exposure_time_auto(camera, ARV_AUTO_OFF, nullptr);
        arv_camera_get_exposure_time_bounds(camera, &min, &max, error.out());
        check("[camera] exposureUs");
        checkBounds("exposureUs", *m_settings.exposureUs, min, max);
        arv_camera_set_exposure_time(camera, *m_settings.exposureUs, error.out());
        check("[camera] exposureUs");
    }
    if (m_settings.gain) {
        double min = 0;
        double max = 0;
        // As with the exposure, automatic gain has to be off before a fixed value can hold.
        arv_camera_set_gain_auto(camera, ARV_AUTO_OFF, nullptr);
        arv_camera_get_gain_bounds(camera, &min, &max, error.out());
        check("[camera] gain");
        checkBounds("gain", *m_settings.gain, min, max);
        arv_camera_set_gain(camera, *m_settings.gain, error.out());
        check("[camera] gain");
    }
    arv_camera_set_acquisition_mode(camera, ARV_ACQUISITION_MODE_SINGLE_FRAME, error.out());
    if (error.failed()) {
        // Some cameras only stream; a single frame is then taken from a short continuous run.
        qCInfo(lcCamera).noquote() << "no single-frame mode:" << error.message();
        arv_camera_set_acquisition_mode(camera, ARV_ACQUISITION_MODE_CONTINUOUS, nullptr);
    }
    // The result decides how acquireOnce gets its frame: by a trigger command after the start, or
    // from the free run that the start itself sets off.
    m_softwareTrigger = arv_camera_is_software_trigger_supported(camera, nullptr);
    if (m_softwareTrigger) {
        arv_camera_set_trigger(camera, "Software", error.out());
        if (error.failed()) {
            qCInfo(lcCamera).noquote() << "software trigger refused:" << error.message();
            m_softwareTrigger = false;
        }
    }
    // A trigger left active in the camera would make a free run wait for a signal that never
    // comes.
    if (!m_softwareTrigger)
        arv_camera_clear_triggers(camera, nullptr);
}

// Checks the region against the camera's limits, sets it and reads it back. A width of zero or
// less means that no region is configured, and the camera keeps its own.
void AravisCamera::applyRegion()
{
    if (m_settings.region.width() <= 0)
        return;
    ArvCamera* camera = m_camera.get();
    const QRect& r = m_settings.region;
    gint minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    arv_camera_get_width_bounds(camera, &minWidth, &maxWidth, nullptr);
    arv_camera_get_height_bounds(camera, &minHeight, &maxHeight, nullptr);
    checkBounds("regionWidth", r.width(), minWidth, maxWidth);
    checkBounds("regionHeight", r.height(), minHeight, maxHeight);
    gint sensorWidth = 0, sensorHeight = 0;
    arv_camera_get_sensor_size(camera, &sensorWidth, &sensorHeight, nullptr);
    // Inside this condition checkBounds always throws, because x is already above the upper limit
    // it is given. On a sensor 1920 wide, a width of 1000 at x = 1000 ends at 2000, and the
    // message gives the range 0 to 920. A sensor size of 0 means it is unknown, and the check is
    // left out.
    if (sensorWidth > 0 && r.x() + r.width() > sensorWidth)
        checkBounds("regionX", r.x(), 0, sensorWidth - r.width());
    if (sensorHeight > 0 && r.y() + r.height() > sensorHeight)
        checkBounds("regionY", r.y(), 0, sensorHeight - r.height());
    GErrorSlot error;
    arv_camera_set_region(camera, r.x(), r.y(), r.width(), r.height(), error.out());
    if (error.failed())
        throw CaptureError(kBadSetting, QStringLiteral("[camera] region: %1").arg(error.message()),
                           CaptureError::Kind::Settings);
    // If reading back fails, the four zeros cannot equal a region with a positive width, so that
    // case is reported as a mismatch too.
    gint x = 0, y = 0, width = 0, height = 0;
    arv_camera_get_region(camera, &x, &y, &width, &height, nullptr);
    // A camera rounds to its increments; a different photo size must not pass unnoticed.
    if (QRect(x, y, width, height) != r)
        throw CaptureError(kBadSetting,
                           QStringLiteral("[camera] region: the camera took %1,%2 %3x%4 for "
                                          "%5,%6 %7x%8; use multiples of its increments")
                               .arg(x)
                               .arg(y)
                               .arg(width)
                               .arg(height)
                               .arg(r.x())
                               .arg(r.y())
                               .arg(r.width())
                               .arg(r.height()),
                           CaptureError::Kind::Settings);
}

// Needs the final settings, since the payload is the size in bytes of one frame under them.
// Pushing a new buffer hands its ownership to the stream.
void AravisCamera::createStream()
{
    GErrorSlot error;
    m_stream.reset(arv_camera_create_stream(m_camera.get(), nullptr, nullptr, error.out()));
    if (!m_stream)
        throw CaptureError(kNoCamera,
                           QStringLiteral("creating the stream failed: %1").arg(error.message()));
    const guint payload = arv_camera_get_payload(m_camera.get(), error.out());
    if (error.failed() || payload == 0)
        throw CaptureError(
            kNoCamera, QStringLiteral("reading the payload size failed: %1").arg(error.message()));
    for (guint i = 0; i < kStreamBuffers; ++i)
        arv_stream_push_buffer(m_stream.get(), arv_buffer_new_allocate(payload));
}

// Releases in the reverse order of use: the probe and the signal handler refer to the camera's
// device, and the stream belongs to the camera, so the camera goes last. It may be called on a
// closed camera, as open() and the destructor do.
void AravisCamera::close()
{
    m_probe.reset();
    if (m_camera && m_lostHandler)
        g_signal_handler_disconnect(arv_camera_get_device(m_camera.get()), m_lostHandler);
    m_lostHandler = 0;
    m_stream.reset();
    m_camera.reset();
}

// Never returns: it closes the camera and throws. The code after a call relies on this, and
// isOpen() is false from then on.
void AravisCamera::lose(const QString& operatorText, const QString& cause)
{
    qCWarning(lcCamera).noquote() << "camera lost:" << cause;
    close();
    throw CaptureError(operatorText, cause);
}

// Popping takes finished buffers and pushing returns them to the queue of empty ones, so the loop
// ends once no finished frame is left.
void AravisCamera::drainStream()
{
    // A frame that came after an earlier time-out must not be answered as this photo.
    while (ArvBuffer* stale = arv_stream_try_pop_buffer(m_stream.get()))
        arv_stream_push_buffer(m_stream.get(), stale);
}

// Takes one frame from start to stop. A null result means that no frame came in time but the
// camera still answers; it then stays open for another try. A lost connection leaves through
// lose() instead.
GObjectPtr<ArvBuffer> AravisCamera::acquireOnce()
{
    ArvCamera* camera = m_camera.get();
    drainStream();
    GErrorSlot error;
    arv_camera_start_acquisition(camera, error.out());
    if (error.failed())
        lose(kCameraLost,
             QStringLiteral("starting the acquisition failed: %1").arg(error.message()));
    if (m_softwareTrigger) {
        arv_camera_software_trigger(camera, error.out());
        if (error.failed()) {
            // lose() only closes the camera, so the acquisition already running is stopped first.
            arv_camera_stop_acquisition(camera, nullptr);
            lose(kCameraLost,
                 QStringLiteral("the software trigger failed: %1").arg(error.message()));
        }
    }
    // The frame cannot arrive before the exposure has ended, so that time is added to the limit.
    // With 20000 µs of exposure and a limit of 2000 ms the wait is 2020000 µs. Without a
    // configured exposure nothing is added.
    const auto exposure = std::chrono::microseconds(qint64(m_settings.exposureUs.value_or(0)));
    const auto wait =
        std::chrono::duration_cast<std::chrono::microseconds>(m_frameTimeout) + exposure;
    GObjectPtr<ArvBuffer> buffer(
        arv_stream_timeout_pop_buffer(m_stream.get(), guint64(wait.count())));
    arv_camera_stop_acquisition(camera, error.out());
    // A frame that is late from a camera that still answers is a time-out of the frame (the
    // caller's); only a camera that stopped answering is a lost connection.
    if (error.failed() || m_lost->load() || (!buffer && !answering())) {
        // The buffer goes back while the stream still exists; lose() is about to release it.
        if (buffer)
            arv_stream_push_buffer(m_stream.get(), buffer.release());
        const QString why = error.failed() ? error.message()
                            : m_lost->load()
                                ? QStringLiteral("control lost")
                                : QStringLiteral("no answer for %1 ms").arg(silenceLimit.count());
        lose(kCameraLost, QStringLiteral("the camera stopped answering: %1").arg(why));
    }
    return buffer;
}

// Passes one complete frame to `use`, which runs before this method returns. The pixel data lies
// in the stream's buffer and is valid only during that call, so whatever is needed later has to be
// copied there.
void AravisCamera::takeFrame(const std::function<void(const RawFrame&)>& use)
{
    if (!m_camera)
        throw CaptureError(kNoCamera, QStringLiteral("the camera is not open"));
    // A loss noticed between two photos is reported here, before any command is sent to the
    // camera.
    if (m_lost->load())
        lose(kCameraLost, QStringLiteral("the camera stopped answering (control lost)"));
    // An incomplete frame (lost packets) is worth one more try; a second one is a fault.
    for (int attempt = 1;; ++attempt) {
        GObjectPtr<ArvBuffer> buffer = acquireOnce();
        if (!buffer)
            throw CaptureError(QStringLiteral("Die Kamera hat kein Bild geliefert. Bitte erneut "
                                              "versuchen."),
                               QStringLiteral("no frame within %1 ms").arg(m_frameTimeout.count()));
        // Back into the stream on every path, exceptions from `use` included.
        struct Requeue {
            ArvStream* stream;
            GObjectPtr<ArvBuffer>& buffer;
            // Runs before `buffer` itself is destroyed, and release() leaves that pointer empty,
            // so the buffer is not freed as well. It also runs on `continue`, so the second
            // attempt has both buffers available.
            ~Requeue() { arv_stream_push_buffer(stream, buffer.release()); }
        } requeue{m_stream.get(), buffer};
        const ArvBufferStatus status = arv_buffer_get_status(buffer.get());
        if (status != ARV_BUFFER_STATUS_SUCCESS) {
            if (attempt < 2) {
                qCInfo(lcCamera) << "incomplete frame, status" << int(status) << "- retrying";
                continue;
            }
            throw CaptureError(
                QStringLiteral("Das Bild kam unvollständig an. Bitte erneut "
                               "versuchen."),
                QStringLiteral("incomplete frame twice (buffer status %1)").arg(int(status)));
        }
        const ArvPixelFormat pixelFormat = arv_buffer_get_image_pixel_format(buffer.get());
        const std::optional<FrameFormat> format = frameFormatOf(pixelFormat);
        if (!format)
            throw CaptureError(kBadSetting,
                               QStringLiteral("pixel format 0x%1 cannot be converted; set [camera] "
                                              "pixelFormat to one of %2")
                                   .arg(quint32(pixelFormat), 0, 16)
                                   .arg(FrameFormats::allNames()),
                               CaptureError::Kind::Settings);
        size_t size = 0;
        const void* data = arv_buffer_get_image_data(buffer.get(), &size);
        use(RawFrame{static_cast<const std::uint8_t*>(data), size,
                     arv_buffer_get_image_width(buffer.get()),
                     arv_buffer_get_image_height(buffer.get()), *format});
        return;
    }
}
