#pragma once

#include <QMetaType>
#include <QString>

// What GET /health reports: the camera the service holds and how its last capture went.
struct CameraHealth {
    bool connected = false;
    QString model;
    QString serial;
    QString deviceId;
    QString lastError;
    qint64 captures = 0;
    qint64 failures = 0;
};

Q_DECLARE_METATYPE(CameraHealth)
