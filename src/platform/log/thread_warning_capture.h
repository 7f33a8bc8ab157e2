#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <string>

// Collects the warnings one logging category reports on the current thread while it lives,
// such as an image codec's complaints about damaged data that Qt passes on only as log lines.
// Other threads, other categories and other kinds of message go on to the handler installed
// before; captures on several threads may overlap, and may nest on one thread.
class ThreadWarningCapture {
public:
    explicit ThreadWarningCapture(const char* category);
    ~ThreadWarningCapture();
    ThreadWarningCapture(const ThreadWarningCapture&) = delete;
    ThreadWarningCapture& operator=(const ThreadWarningCapture&) = delete;

    // The captured warnings, oldest first. They are not printed: the caller reports them.
    QStringList warnings() const { return m_warnings; }

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext& context,
                              const QString& message);

    std::string m_category;
    QStringList m_warnings; // only touched on the capturing thread
    ThreadWarningCapture* m_enclosing = nullptr;
};
