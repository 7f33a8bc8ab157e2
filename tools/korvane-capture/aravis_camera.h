#pragma once

#include "capture_camera.h"
#include "capture_settings.h"
#include "control_channel_probe.h"
#include "gobject_ptr.h"

// Aravis's types, declared here so this header needs none of GLib's.
struct _ArvCamera;
struct _ArvStream;
struct _ArvBuffer;

#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>

// A GenICam camera (GigE Vision, USB3 Vision, or Aravis's fake) driven through Aravis: single
// frames on a software trigger when the camera has one. The blocking calls here belong on the
// capture thread; Aravis's stream runs its own thread and needs no GLib main loop.
class AravisCamera : public CaptureCamera {
public:
    // How often an open camera is asked whether it is still there, and how long it may stay
    // silent: together well inside the 2 s in which the health must show a camera gone.
    static constexpr std::chrono::milliseconds probePeriod{250};
    static constexpr std::chrono::milliseconds silenceLimit{1200};

    // frameTimeout is added to the exposure time for each wait on a frame.
    AravisCamera(CaptureSettings settings, std::chrono::milliseconds frameTimeout);
    ~AravisCamera() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    Identity identity() const override { return m_identity; }
    void takeFrame(const std::function<void(const RawFrame&)>& use) override;

    // Adds Aravis's in-process fake camera ("Fake_1") to the cameras found.
    static void enableFakeInterface();
    // One line per camera found: device id, serial, model, address.
    static QStringList listCameras();
    // Releases Aravis's global state at exit.
    static void shutdownLibrary();

private:
    // The Aravis device id of the configured camera; throws when none is connected.
    QString findDevice() const;
    void apply();
    void applyRegion();
    void createStream();
    // One trigger and wait; the buffer comes back to the caller, null after a time-out.
    GObjectPtr<_ArvBuffer> acquireOnce();
    void drainStream();
    [[noreturn]] void lose(const QString& operatorText, const QString& cause);
    bool answering() const;

    CaptureSettings m_settings;
    std::chrono::milliseconds m_frameTimeout;
    GObjectPtr<_ArvCamera> m_camera;
    GObjectPtr<_ArvStream> m_stream;
    Identity m_identity;
    bool m_softwareTrigger = false;
    unsigned long m_lostHandler = 0;
    // Set from Aravis's heartbeat thread when the camera stops answering.
    std::shared_ptr<std::atomic<bool>> m_lost = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<ControlChannelProbe> m_probe;
};
