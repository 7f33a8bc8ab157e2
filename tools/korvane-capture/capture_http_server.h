#pragma once

#include "camera_health.h"

#include <QAbstractHttpServer>
#include <QByteArray>

class CaptureQueue;
class QTcpSocket;

// The HTTP front on 127.0.0.1: POST /CaptureImage queues a photo, GET /health reports the
// camera. Runs on the main thread and never blocks on the camera, so it answers while a photo
// is being taken.
class CaptureHttpServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    explicit CaptureHttpServer(CaptureQueue& queue, QObject* parent = nullptr);

    // Listens on 127.0.0.1 only; returns the port (port 0 picks a free one), or 0 on failure.
    quint16 listenOnLoopback(quint16 port);
    QString listenError() const { return m_listenError; }

public slots:
    void setHealth(const CameraHealth& health) { m_health = health; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QByteArray healthBody() const;
    static void write(QTcpSocket* socket, int status, const QByteArray& body, bool close);

    CaptureQueue& m_queue;
    CameraHealth m_health;
    QString m_listenError;
};
