#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the lines written to the developer log while it lives; every other message goes on
// to the message handler that was installed before the first capture. Captures may nest (each
// one collects the lines) but must end in the reverse order of their start.
class DeveloperLogCapture {
public:
    DeveloperLogCapture();
    ~DeveloperLogCapture();
    DeveloperLogCapture(const DeveloperLogCapture&) = delete;
    DeveloperLogCapture& operator=(const DeveloperLogCapture&) = delete;

    QStringList lines() const;

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext& context,
                              const QString& message);

    mutable QMutex m_mutex;
    QStringList m_lines;
    DeveloperLogCapture* m_enclosing = nullptr; // the capture that was active before this one
};
