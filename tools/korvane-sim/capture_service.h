#pragma once

#include "sim_reply.h"
#include "sim_request.h"

#include <QFuture>
#include <QSize>
#include <QThreadPool>

#include <atomic>
#include <memory>

class PhotoFolder;
class PhotoGenerator;
class SimHttpServer;

// The camera capture service stand-in: every POST /CaptureImage answers one photo as base64
// JPEG text. Photos are made on one worker thread, one at a time, like a real camera's shots.
class CaptureService {
public:
    // Generated photos of the given size.
    explicit CaptureService(QSize photoSize);
    // Real photos, taken in turn from a folder that has been scanned already.
    explicit CaptureService(std::unique_ptr<PhotoFolder> folder);
    ~CaptureService();

    void addRoutes(SimHttpServer& server);
    // Draws the generator's views in the background, so the first shot is as quick as the rest.
    void warmUp();
    QFuture<SimReply> capture();
    // Drops the shots not yet started and waits for the one being made, so nothing finishes
    // after its listener has gone.
    void stop()
    {
        m_worker.clear();
        m_worker.waitForDone();
    }
    int shots() const { return m_shots.load(); }

private:
    SimReply takePhoto();

    std::unique_ptr<PhotoGenerator> m_generator;
    std::unique_ptr<PhotoFolder> m_folder;
    std::atomic<int> m_shots{0};
    QThreadPool m_worker; // last: its destructor waits for a running shot before the rest goes
};
