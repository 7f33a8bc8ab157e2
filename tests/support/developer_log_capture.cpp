#include "support/developer_log_capture.h"

#include <QMutexLocker>

#include <cstdio>
#include <cstring>

namespace {

// The message handler is a plain function, so it finds the capture through this pointer.
DeveloperLogCapture* activeCapture = nullptr;

} // namespace

DeveloperLogCapture::DeveloperLogCapture() : m_previousCapture(activeCapture)
{
    activeCapture = this;
    m_previousHandler = qInstallMessageHandler(&DeveloperLogCapture::handleMessage);
}

DeveloperLogCapture::~DeveloperLogCapture()
{
    qInstallMessageHandler(m_previousHandler);
    activeCapture = m_previousCapture;
}

QStringList DeveloperLogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void DeveloperLogCapture::handleMessage(QtMsgType type, const QMessageLogContext& context,
                                        const QString& message)
{
    DeveloperLogCapture* capture = activeCapture;
    if (capture && context.category && std::strcmp(context.category, "korvane.developer") == 0) {
        QMutexLocker lock(&capture->m_mutex);
        capture->m_lines.append(message);
        return;
    }
    if (capture && capture->m_previousHandler)
        capture->m_previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
