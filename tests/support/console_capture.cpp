/*
 * Standard output is swapped for a temporary file by descriptor and read back by name, with
 * stdio's buffer flushed at each switch and read so that text lands on the right side.
 */
#include "support/console_capture.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

ConsoleCapture::ConsoleCapture()
{
    std::fflush(stdout);
    if (!m_file.open())
        qFatal("ConsoleCapture: cannot create a temporary file");
    m_savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(m_file.handle(), STDOUT_FILENO);
}

ConsoleCapture::~ConsoleCapture()
{
    std::fflush(stdout);
    ::dup2(m_savedStdout, STDOUT_FILENO);
    ::close(m_savedStdout);
}

QString ConsoleCapture::text() const
{
    std::fflush(stdout);
    QFile file(m_file.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList ConsoleCapture::lines() const
{
    QStringList result = text().split(QLatin1Char('\n'));
    // Text ending in a newline splits into one empty extra piece: "a\nb\n" gives three, and the
    // last is dropped.
    if (!result.isEmpty() && result.constLast().isEmpty())
        result.removeLast();
    return result;
}
