#pragma once

#include "camera_health.h"
#include "http_connection.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class CaptureQueue;

// The HTTP front on 127.0.0.1: POST /CaptureImage queues a photo, GET /health reports the
// camera. Runs on the main thread and never blocks on the camera, so it answers while a photo
// is being taken. Serves programs on this machine only, never a web page in a browser.
class CaptureHttpServer : public QObject {
    Q_OBJECT

public:
    // Open connections at most; a new one beyond them replaces the one idle the longest.
    static constexpr int maxConnections = 32;

    CaptureHttpServer(CaptureQueue& queue, HttpConnection::Limits limits,
                      QObject* parent = nullptr);

    // Listens on 127.0.0.1 only; returns the port (port 0 picks a free one), or 0 on failure.
    quint16 listenOnLoopback(quint16 port);
    QString listenError() const { return m_listener.errorString(); }

public slots:
    void setHealth(const CameraHealth& health) { m_health = health; }

private:
    void accept();
    bool makeRoom();
    void handle(const HttpRequestHead& head, const HttpConnection::Respond& respond);
    QByteArray healthBody() const;

    CaptureQueue& m_queue;
    HttpConnection::Limits m_limits;
    CameraHealth m_health;
    QTcpServer m_listener;
    QList<HttpConnection*> m_connections;
};
