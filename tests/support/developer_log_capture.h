#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the lines written to the developer log ("korvane.developer") while it lives;
// every other message goes on to the previous message handler.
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
    QtMessageHandler m_previousHandler = nullptr;
    DeveloperLogCapture* m_previousCapture = nullptr;
};
