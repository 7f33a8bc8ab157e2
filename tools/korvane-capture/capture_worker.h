#pragma once

#include "camera_health.h"
#include "frame_converter.h"
#include "jpeg_encoder.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class CaptureCamera;

// Lives on the capture thread: owns the camera, takes one photo per request in arrival order,
// turns it into the answer body, and reopens the camera by itself after it was lost.
class CaptureWorker : public QObject {
    Q_OBJECT

public:
    struct Intervals {
        // How often an open camera is checked for having gone away.
        std::chrono::milliseconds lossCheck;
        // How often a lost or missing camera is looked for.
        std::chrono::milliseconds reconnect;
    };

    CaptureWorker(std::unique_ptr<CaptureCamera> camera, int jpegQuality, Intervals intervals);
    ~CaptureWorker() override;

public slots:
    // Starts watching the camera; call on the capture thread.
    void start();
    // Answers with finished(id, body); body is the whole JSON answer.
    void capture(quint64 id);

signals:
    void finished(quint64 id, const QByteArray& body);
    void healthChanged(const CameraHealth& health);

private:
    void watch();
    // Opens the camera unless it is open, keeping the health up to date.
    void openOrThrow();
    void ensureOpen();
    void noteOpened();
    void publish();

    std::unique_ptr<CaptureCamera> m_camera;
    int m_jpegQuality;
    Intervals m_intervals;
    FrameConverter m_converter;
    JpegEncoder m_encoder;
    QTimer m_watch;
    CameraHealth m_health;
};
