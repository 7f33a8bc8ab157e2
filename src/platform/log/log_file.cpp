#include "platform/log/log_file.h"

#include "platform/log/console.h"

#include <QDateTime>
#include <QDir>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

QMutex logFileInstallMutex;
LogFile* installedLogFile = nullptr; // guarded by logFileInstallMutex

QString rotatedLogPath(const QString& path, int index)
{
    return path + QLatin1Char('.') + QString::number(index);
}

// "2024-05-02T14:03:07.215+02:00 text": local time with its offset, so lines from either side of
// a clock change still sort and compare with other machines' logs.
QByteArray stampedRecord(QStringView line)
{
    const QDateTime now = QDateTime::currentDateTime();
    QString text = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
    text += QLatin1Char(' ');
    text += line;
    // Continuation lines are indented, so text from a peer cannot pass for a line of its own.
    text.replace(QLatin1Char('\n'), QLatin1String("\n    "));
    text += QLatin1Char('\n');
    return text.toUtf8();
}

} // namespace

QString LogFile::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

LogFile::LogFile(const QString& folder, qint64 maxBytes, int keptFiles)
    : m_path(QDir(folder).filePath(kFileName.toString())), m_maxBytes(maxBytes),
      m_keptFiles(qMax(1, keptFiles))
{
    QMutexLocker lock(&m_mutex);
    if (!QDir().mkpath(folder)) {
        failLocked(QStringLiteral("the folder cannot be made"));
        return;
    }
    if (openLocked() && m_size >= m_maxBytes)
        rotateLocked();
}

LogFile::~LogFile()
{
    QMutexLocker lock(&logFileInstallMutex);
    if (installedLogFile == this)
        installedLogFile = nullptr;
}

bool LogFile::isWritable() const
{
    QMutexLocker lock(&m_mutex);
    return !m_failed;
}

void LogFile::append(QStringView line)
{
    const QByteArray bytes = stampedRecord(line);
    QMutexLocker lock(&m_mutex);
    if (m_failed)
        return;
    if (m_size > 0 && m_size + bytes.size() > m_maxBytes) {
        rotateLocked();
        if (m_failed)
            return;
    }
    // One write per line: whole lines even when another process appends to the same file.
    const qint64 written = m_file.write(bytes);
    if (written != bytes.size() || !m_file.flush()) {
        failLocked(m_file.errorString());
        return;
    }
    m_size += written;
}

void LogFile::install(LogFile* file)
{
    QMutexLocker lock(&logFileInstallMutex);
    installedLogFile = file;
}

void LogFile::appendToInstalled(QStringView line)
{
    QMutexLocker lock(&logFileInstallMutex);
    if (installedLogFile)
        installedLogFile->append(line);
}

bool LogFile::openLocked()
{
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        failLocked(m_file.errorString());
        return false;
    }
    m_size = m_file.size();
    return true;
}

void LogFile::rotateLocked()
{
    m_file.close();
    if (m_keptFiles > 1) {
        QFile::remove(rotatedLogPath(m_path, m_keptFiles - 1));
        for (int index = m_keptFiles - 2; index >= 1; --index)
            QFile::rename(rotatedLogPath(m_path, index), rotatedLogPath(m_path, index + 1));
    }
    if (m_keptFiles == 1 || !QFile::rename(m_path, rotatedLogPath(m_path, 1))) {
        // Kept no older file, or the file cannot be moved (on Windows, while another process
        // has it open): start it again, so it stays within its bound.
        m_file.setFileName(m_path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            failLocked(m_file.errorString());
            return;
        }
        m_size = 0;
        return;
    }
    openLocked();
}

void LogFile::failLocked(const QString& what)
{
    m_file.close();
    m_failed = true;
    // Not through Console::printLine, which would copy the line back into this file.
    Console::printLineNotLogged(QStringLiteral("Log file %1 cannot be written (%2); its lines are "
                                               "dropped")
                                    .arg(QDir::toNativeSeparators(m_path), what));
}
