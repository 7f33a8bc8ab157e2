#pragma once

#include "frame_format.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class QSettings;

// The [camera] section of the service's INI, each value checked when it is read. Values left
// out keep the camera's own setting (exposure, gain, pixel format, region) or the default.
struct CaptureSettings {
    // Aravis device id, serial number, physical id or address; empty takes the first camera.
    QString deviceId;
    std::optional<double> exposureUs;
    std::optional<double> gain;
    std::optional<FrameFormat> pixelFormat;
    // Width and height 0 keep the sensor's full size.
    QRect region;
    int jpegQuality = 92;
    int port = 5000;

    // The settings, or the list of problems, one line per key naming it.
    struct Loaded;
    static Loaded load(QSettings& ini);
};

struct CaptureSettings::Loaded {
    CaptureSettings settings;
    QStringList errors;
    bool ok() const { return errors.isEmpty(); }
};
