/*
 * Checks client-sent names as single path segments and turns one into a folder directly under the
 * output folder, comparing canonical paths after creating it.
 */
#include "storage_path.h"

#include <QDir>
#include <QFileInfo>

bool StoragePath::isSafeSegment(const QString& segment)
{
    // The limit counts bytes, not characters: 128 times "ü" is 256 bytes and is refused.
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..") ||
        segment.toUtf8().size() > 255)
        return false;
    for (const QChar c : segment) {
        // The colon keeps Windows drive letters and alternate data streams out as well.
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

std::optional<QString> StoragePath::folderInside(const QString& outputDir, const QString& folder)
{
    if (!isSafeSegment(folder))
        return std::nullopt;
    // Empty when the output folder does not exist, so that must be created beforehand.
    const QString root = QFileInfo(outputDir).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;
    const QString wanted = QDir(root).filePath(folder);
    const QFileInfo info(wanted);
    // A dangling symlink does not count as existing, hence the separate test.
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return std::nullopt;
    if (!QDir().mkpath(wanted))
        return std::nullopt;
    const QString canonical = QFileInfo(wanted).canonicalFilePath();
    if (QFileInfo(canonical).path() != root)
        return std::nullopt;
    return canonical;
}
