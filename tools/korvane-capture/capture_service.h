#pragma once

#include "http_connection.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <memory>

class CaptureCamera;
class CaptureHttpServer;
class CaptureQueue;
class CaptureWorker;

// The whole service: the HTTP front and its queue on the calling thread, the camera on a
// capture thread of its own.
class CaptureService : public QObject {
    Q_OBJECT

public:
    struct Limits {
        // Added to the exposure for each wait on a frame.
        std::chrono::milliseconds frameTimeout{5000};
        // How long a request waits for its turn, and how many may wait: with a shot running
        // as well, an answer still comes well inside the application's 30 s.
        std::chrono::milliseconds maxWait{20000};
        int maxWaiting = 4;
        // How often a lost or missing camera is looked for.
        std::chrono::milliseconds reconnectInterval{2000};
        // How often an open camera is checked for having gone away (the camera's own check
        // runs on its own; this only notices its verdict).
        std::chrono::milliseconds lossCheckInterval{250};
        // Time limits and sizes of a client connection.
        HttpConnection::Limits http;
    };

    CaptureService(std::unique_ptr<CaptureCamera> camera, int jpegQuality, Limits limits);
    ~CaptureService() override;

    // Starts the capture thread and listens on 127.0.0.1; returns the port, 0 on failure.
    quint16 start(quint16 port);
    QString listenError() const;

private:
    QThread m_thread;
    CaptureQueue* m_queue;
    CaptureHttpServer* m_server;
    CaptureWorker* m_worker;
};
