#include "capture_worker.h"

#include "capture_answer.h"
#include "capture_camera.h"
#include "capture_error.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWorker, "korvane.capture.worker")

CaptureWorker::CaptureWorker(std::unique_ptr<CaptureCamera> camera, int jpegQuality,
                             Intervals intervals)
    : m_camera(std::move(camera)), m_jpegQuality(jpegQuality), m_intervals(intervals), m_watch(this)
{
    m_watch.setInterval(intervals.reconnect);
    connect(&m_watch, &QTimer::timeout, this, &CaptureWorker::watch);
}

CaptureWorker::~CaptureWorker() = default;

void CaptureWorker::start()
{
    if (m_camera->isOpen())
        noteOpened();
    else
        ensureOpen();
    m_watch.start();
}

void CaptureWorker::watch()
{
    // Notices an unplugged camera while idle, and brings back one plugged in again.
    if (m_camera->isOpen())
        return;
    if (m_health.connected) {
        m_health.connected = false;
        m_health.lastError = QStringLiteral("camera lost while idle");
        // Published first: closing may wait for a read of the gone camera to give up.
        publish();
        m_camera->close();
    }
    ensureOpen();
}

void CaptureWorker::openOrThrow()
{
    if (m_camera->isOpen())
        return;
    try {
        m_camera->open();
    } catch (const CaptureError& e) {
        const bool news = m_health.connected || m_health.lastError != e.cause();
        m_health.connected = false;
        m_health.lastError = e.cause();
        if (news) {
            qCWarning(lcWorker).noquote() << "camera not available:" << e.cause();
            publish();
        }
        throw;
    }
    noteOpened();
}

void CaptureWorker::noteOpened()
{
    const CaptureCamera::Identity identity = m_camera->identity();
    m_health.connected = true;
    m_health.model = identity.model;
    m_health.serial = identity.serial;
    m_health.deviceId = identity.deviceId;
    m_health.lastError.clear();
    publish();
}

void CaptureWorker::ensureOpen()
{
    try {
        openOrThrow();
    } catch (const CaptureError&) {
        // Reported through the health; the next tick or capture tries again.
    }
}

void CaptureWorker::capture(quint64 id)
{
    QByteArray body;
    try {
        openOrThrow();
        m_camera->takeFrame([&](const RawFrame& frame) {
            // Encoded while the camera's buffer holds the frame: no copy of the raw pixels.
            body =
                CaptureAnswer::success(m_encoder.encode(m_converter.convert(frame), m_jpegQuality));
        });
        ++m_health.captures;
        m_health.lastError.clear();
    } catch (const CaptureError& e) {
        qCWarning(lcWorker).noquote() << "capture failed:" << e.cause();
        ++m_health.failures;
        m_health.lastError = e.cause();
        body = CaptureAnswer::failure(e.answerMessage());
    } catch (const std::exception& e) {
        const QString cause = QString::fromUtf8(e.what());
        qCWarning(lcWorker).noquote() << "capture failed:" << cause;
        ++m_health.failures;
        m_health.lastError = cause;
        body = CaptureAnswer::failure(
            QStringLiteral("Die Aufnahme ist fehlgeschlagen. Bitte erneut versuchen. (%1)")
                .arg(cause));
    }
    m_health.connected = m_camera->isOpen();
    publish();
    emit finished(id, body);
}

void CaptureWorker::publish()
{
    // An open camera is watched closely, a missing one looked for at a calmer pace: finding
    // one means a discovery round on every interface.
    const auto interval = m_health.connected ? m_intervals.lossCheck : m_intervals.reconnect;
    if (m_watch.intervalAsDuration() != interval)
        m_watch.setInterval(interval);
    emit healthChanged(m_health);
}
