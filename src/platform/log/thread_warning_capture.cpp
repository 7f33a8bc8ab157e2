#include "platform/log/thread_warning_capture.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>

namespace {

// Qt has one message handler per process; the captures share it. It is installed while any
// capture lives, and each thread finds its own capture through a thread-local pointer, so a
// decode on a worker thread never collects what another thread logs.
QMutex installMutex;
int liveCaptures = 0; // guarded by installMutex
// Read by the handler on any thread, written under installMutex.
std::atomic<QtMessageHandler> handlerBefore = nullptr;
thread_local ThreadWarningCapture* innermostCapture = nullptr;

} // namespace

ThreadWarningCapture::ThreadWarningCapture(const char* category)
    : m_category(category), m_enclosing(innermostCapture)
{
    innermostCapture = this;
    QMutexLocker lock(&installMutex);
    if (liveCaptures++ == 0) {
        const QtMessageHandler previous = qInstallMessageHandler(&handleMessage);
        // Still installed from an earlier capture whose handler someone else had stacked on
        // top of (see the destructor): the handler to forward to is already known.
        if (previous != &handleMessage)
            handlerBefore = previous;
    }
}

ThreadWarningCapture::~ThreadWarningCapture()
{
    Q_ASSERT(innermostCapture == this);
    innermostCapture = m_enclosing;
    QMutexLocker lock(&installMutex);
    if (--liveCaptures == 0) {
        const QtMessageHandler current = qInstallMessageHandler(handlerBefore);
        // Someone installed a handler on top of ours meanwhile and forwards to it: keep theirs.
        // Ours stays reachable through it and passes everything on while no capture lives.
        if (current != &handleMessage)
            qInstallMessageHandler(current);
    }
}

void ThreadWarningCapture::handleMessage(QtMsgType type, const QMessageLogContext& context,
                                         const QString& message)
{
    if ((type == QtWarningMsg || type == QtCriticalMsg) && context.category) {
        for (ThreadWarningCapture* capture = innermostCapture; capture;
             capture = capture->m_enclosing) {
            if (capture->m_category == context.category) {
                capture->m_warnings.append(message);
                return;
            }
        }
    }
    if (const QtMessageHandler next = handlerBefore.load())
        next(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
