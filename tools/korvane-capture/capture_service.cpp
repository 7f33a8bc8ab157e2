/*
 * Joins the request queue, the HTTP server and the camera worker by signals that cross between two
 * threads. A request's id goes from the queue to the worker, and the answer's body comes back
 * under the same id, while health goes to the server. The worker begins only once start() has a
 * port.
 */
#include "capture_service.h"

#include "capture_camera.h"
#include "capture_http_server.h"
#include "capture_queue.h"
#include "capture_worker.h"

CaptureService::CaptureService(std::unique_ptr<CaptureCamera> camera, int jpegQuality,
                               Limits limits)
    : m_queue(new CaptureQueue(limits.maxWaiting, limits.maxWait, this)),
      m_server(new CaptureHttpServer(*m_queue, limits.http, this)),
      m_worker(new CaptureWorker(std::move(camera), jpegQuality,
                                 {limits.lossCheckInterval, limits.reconnectInterval}))
{
    // Health crosses threads in a queued call, which can copy only a registered type.
    qRegisterMetaType<CameraHealth>();
    m_thread.setObjectName(QStringLiteral("capture"));
    // Possible only because the worker was given no parent, which is why the destructor deletes
    // it.
    m_worker->moveToThread(&m_thread);
    connect(m_queue, &CaptureQueue::captureRequested, m_worker, &CaptureWorker::capture);
    connect(m_worker, &CaptureWorker::finished, m_queue, &CaptureQueue::finished);
    connect(m_worker, &CaptureWorker::healthChanged, m_server, &CaptureHttpServer::setHealth);
}

CaptureService::~CaptureService()
{
    if (m_thread.isRunning()) {
        // Deleted on its own thread, after a shot in progress, so its timer and camera go
        // where they were used.
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    } else {
        // Without a running event loop the blocking call above would wait forever.
        delete m_worker;
    }
}

quint16 CaptureService::start(quint16 port)
{
    const quint16 bound = m_server->listenOnLoopback(port);
    if (bound == 0)
        return 0;
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, &CaptureWorker::start, Qt::QueuedConnection);
    return bound;
}

QString CaptureService::listenError() const
{
    return m_server->listenError();
}
