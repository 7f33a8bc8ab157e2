#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// A log file that keeps the last few megabytes: each line is stamped with the local time and
// written through at once, so a crash or a kill leaves every line before it. When a line would
// take the file past its bound the file is rotated ("x.log" becomes "x.log.1", and so on), and
// only a fixed number of files is kept. Safe to call from any thread. A file that cannot be
// written is said once on the console, then its lines are dropped: logging never stops the
// application.
class LogFile {
public:
    static constexpr QStringView kFileName = u"korvane-photo.log";
    // Three files of 2 MiB hold several days of a station's traffic in a release build, and open
    // in any editor.
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;
    static constexpr int kKeptFiles = 3; // the current file and two rotated ones

    // The per-user folder the application's log goes to: the application's folder under
    // XDG_DATA_HOME (~/.local/share) on Linux, under %LOCALAPPDATA% on Windows. Needs the
    // organisation and application names set.
    static QString defaultFolder();

    // Lines go to `folder`/kFileName; the folder is made if missing. A line longer than the bound
    // gets a file of its own rather than being cut.
    explicit LogFile(const QString& folder, qint64 maxBytes = kMaxBytes,
                     int keptFiles = kKeptFiles);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    QString filePath() const { return m_path; }
    // Whether lines reach the file (false after it could not be opened or written).
    bool isWritable() const;

    void append(QStringView line);

    // The process's own log file, which the console and the developer log copy their lines to;
    // nullptr for none. The file must stay alive while installed (its destructor uninstalls it).
    static void install(LogFile* file);
    // Appends the line to the installed file, if there is one.
    static void appendToInstalled(QStringView line);

private:
    bool openLocked();
    void rotateLocked();
    void failLocked(const QString& what);

    const QString m_path;
    const qint64 m_maxBytes;
    const int m_keptFiles;
    mutable QMutex m_mutex;
    QFile m_file;      // guarded by m_mutex
    qint64 m_size = 0; // bytes in m_file, guarded by m_mutex
    bool m_failed = false;
};
