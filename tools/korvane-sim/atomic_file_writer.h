#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

// Writes a whole file or nothing: into a hidden temporary beside it, then renamed over it, so a
// stop at any moment never leaves a half-written photo, user list or account file.
class AtomicFileWriter {
public:
    static std::optional<QString> write(const QString& path, const QByteArray& data,
                                        QFileDevice::Permissions permissions);
};
