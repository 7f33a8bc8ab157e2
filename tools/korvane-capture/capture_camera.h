#pragma once

#include "raw_frame.h"

#include <QString>

#include <functional>

// One camera family behind the service (GenICam through Aravis today). Every call comes from
// the capture thread, one at a time; failures are thrown as CaptureError.
class CaptureCamera {
public:
    struct Identity {
        QString model;
        QString serial;
        QString deviceId;
    };

    virtual ~CaptureCamera() = default;

    // Finds the configured camera, opens it and applies the settings.
    virtual void open() = 0;
    virtual void close() = 0;
    // False once the camera has been closed or has gone away (unplugged, powered off).
    virtual bool isOpen() const = 0;
    virtual Identity identity() const = 0;
    // Takes one frame and hands it to `use` while the camera's buffer holds it.
    virtual void takeFrame(const std::function<void(const RawFrame&)>& use) = 0;
};
