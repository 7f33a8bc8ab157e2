#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

// Captures the debug console (standard output) while it lives, by pointing file descriptor 1
// at a temporary file; the real standard output is restored on destruction.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything written since the capture began.
    QString text() const;
    QStringList lines() const;

private:
    QTemporaryFile m_file;
    int m_savedStdout = -1;
};
