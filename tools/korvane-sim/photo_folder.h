#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Real photos for the capture stand-in: the JPEG files of a folder, sent unchanged in turn.
class PhotoFolder {
public:
    explicit PhotoFolder(QString directory);

    // Lists the folder's JPEG files by name; returns the reason when there are none.
    std::optional<QString> scan();
    qsizetype size() const { return m_files.size(); }
    // The next file's bytes, starting over after the last; empty when it cannot be read.
    QByteArray next();

private:
    QString m_directory;
    QStringList m_files;
    qsizetype m_next = 0;
};
