/*
 * Lists a folder's JPEG names once, then hands out the files' contents in a cycle, reading from
 * disk at each call. Until scan() has filled the list, next() returns empty bytes.
 */
#include "photo_folder.h"

#include "sim_log.h"

#include <QCollator>
#include <QDir>
#include <QFile>

#include <algorithm>

PhotoFolder::PhotoFolder(QString directory) : m_directory(std::move(directory)) {}

std::optional<QString> PhotoFolder::scan()
{
    const QDir dir(m_directory);
    if (!dir.exists())
        return QStringLiteral("the image folder %1 does not exist").arg(m_directory);
    m_files = dir.entryList({"*.jpg", "*.jpeg", "*.JPG", "*.JPEG", "*.Jpg", "*.Jpeg"},
                            QDir::Files | QDir::Readable);
    m_files.removeDuplicates();
    // IMG_2.jpg before IMG_10.jpg. An explicit locale, as the C locale has no numeric mode.
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(m_files.begin(), m_files.end(), collator);
    if (m_files.isEmpty())
        return QStringLiteral("the image folder %1 holds no JPEG files").arg(m_directory);
    return std::nullopt;
}

QByteArray PhotoFolder::next()
{
    // An empty list would leave at() without a valid index and make the modulo below divide by
    // zero.
    if (m_files.isEmpty())
        return {};
    const QString path = QDir(m_directory).filePath(m_files.at(m_next));
    // Moves on before the file is opened, so an unreadable one costs a single call and is not
    // retried until the next round. With three files the index runs 0, 1, 2, 0.
    m_next = (m_next + 1) % m_files.size();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSim).noquote() << "capture: cannot read" << path << ":" << file.errorString();
        return {};
    }
    return file.readAll();
}
