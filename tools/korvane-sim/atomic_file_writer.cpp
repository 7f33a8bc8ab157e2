/*
 * Replaces a file by renaming a finished temporary over it. Returns nothing on success and an
 * error text otherwise; on failure the old target stays and the temporary is removed with its
 * object.
 */
#include "atomic_file_writer.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>

std::optional<QString> AtomicFileWriter::write(const QString& path, const QByteArray& data,
                                               QFileDevice::Permissions permissions)
{
    const QFileInfo target(path);
    // QTemporaryFile creates the file readable by its owner only, so a secret is never
    // visible to others, not even before the permissions below are applied.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return QStringLiteral("cannot create a file in %1: %2")
            .arg(target.absolutePath(), temporary.errorString());
    // Writes are buffered, so a full disk may show only at the flush.
    if (temporary.write(data) != data.size() || !temporary.flush())
        return QStringLiteral("cannot write %1: %2").arg(path, temporary.errorString());
    temporary.setPermissions(permissions);
    temporary.close();
    std::error_code error;
    // QFile's own rename refuses an existing target; this one replaces it.
    std::filesystem::rename(std::filesystem::path(temporary.fileName().toStdString()),
                            std::filesystem::path(target.absoluteFilePath().toStdString()), error);
    if (error)
        return QStringLiteral("cannot store %1: %2")
            .arg(path, QString::fromStdString(error.message()));
    // The data now lives under the target's name, so there is no temporary left to remove.
    temporary.setAutoRemove(false);
    return std::nullopt;
}
