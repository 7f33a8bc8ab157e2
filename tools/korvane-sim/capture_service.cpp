/*
 * Answers each capture request with one photo as base64 text in a small JSON object. Warm-up and
 * shots share a pool of one thread, so the photo source is used by one task at a time and needs no
 * lock. The constructor picks the source: with a generator set the folder is never touched.
 */
#include "capture_service.h"

#include "photo_folder.h"
#include "photo_generator.h"
#include "sim_http_server.h"
#include "sim_log.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>

CaptureService::CaptureService(QSize photoSize)
    : m_generator(std::make_unique<PhotoGenerator>(photoSize))
{
    // Set before the first task is queued, since a pool starts with a thread limit taken from the
    // number of processor cores.
    m_worker.setMaxThreadCount(1);
}

CaptureService::CaptureService(std::unique_ptr<PhotoFolder> folder) : m_folder(std::move(folder))
{
    m_worker.setMaxThreadCount(1);
}

CaptureService::~CaptureService()
{
    // Shots still queued run to their end here as well; stop() is the way to drop them first.
    m_worker.waitForDone();
}

void CaptureService::addRoutes(SimHttpServer& server)
{
    server.addRoute("POST", QStringLiteral("/CaptureImage"),
                    [this](const SimRequest&) { return capture(); });
}

void CaptureService::warmUp()
{
    if (!m_generator)
        return;
    // Nobody waits for this: a shot queued behind it simply starts later.
    m_worker.start([this] {
        QElapsedTimer timer;
        timer.start();
        m_generator->prepare();
        qCInfo(lcSim).noquote() << QStringLiteral("capture: drew the four %1x%2 views in %3 ms")
                                       .arg(m_generator->size().width())
                                       .arg(m_generator->size().height())
                                       .arg(timer.elapsed());
    });
}

QFuture<SimReply> CaptureService::capture()
{
    return QtConcurrent::run(&m_worker, [this] { return takePhoto(); });
}

SimReply CaptureService::takePhoto()
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray jpeg =
        m_generator ? m_generator->nextJpeg(QDateTime::currentDateTime()) : m_folder->next();
    // A failed shot returns before the counter moves, so shots() counts photos only.
    if (jpeg.isEmpty())
        return SimReply::json(
            500, {{"success", false}, {"message", "The camera could not take a photo"}});
    const qint64 encodedMs = timer.elapsed();
    const QByteArray base64 = jpeg.toBase64();
    // Put together by hand: base64 text needs no escaping, and a 13 MB answer is not worth
    // copying through a JSON tree twice.
    QByteArray body;
    // The fixed text is 27 bytes before the base64 and 2 after it, so 40 spare bytes spare the
    // appends a reallocation.
    body.reserve(base64.size() + 40);
    body.append(R"({"success": true, "path": ")").append(base64).append(R"("})");
    const int shot = ++m_shots;
    qCInfo(lcSim).noquote() << QStringLiteral(
                                   "capture: shot %1, JPEG %2 bytes (%3 ms), answer %4 bytes "
                                   "(%5 ms in all)")
                                   .arg(shot)
                                   .arg(jpeg.size())
                                   .arg(encodedMs)
                                   .arg(body.size())
                                   .arg(timer.elapsed());
    return {200, "application/json", body};
}
