#include "support/developer_log_capture.h"

#include "platform/log/developer_log.h"

#include <QMutexLocker>

#include <cstdio>
#include <cstring>

namespace {

// The message handler is a plain function, so it finds the captures through these. Only the
// outermost capture installs the handler: an inner one would otherwise save the capture's own
// handler as "previous" and forward to itself for ever.
DeveloperLogCapture* innermostCapture = nullptr;
QtMessageHandler handlerBeforeCaptures = nullptr;
QLoggingCategory::CategoryFilter filterBeforeCaptures = nullptr;

void enableDeveloperLog(QLoggingCategory* category)
{
    if (filterBeforeCaptures)
        filterBeforeCaptures(category);
    // By name: Qt calls filters under its registry lock, where creating a category deadlocks.
    if (std::strcmp(category->categoryName(), "korvane.developer") == 0)
        category->setEnabled(QtDebugMsg, true);
}

} // namespace

DeveloperLogCapture::DeveloperLogCapture() : m_enclosing(innermostCapture)
{
    innermostCapture = this;
    if (!m_enclosing) {
        handlerBeforeCaptures = qInstallMessageHandler(&DeveloperLogCapture::handleMessage);
        // The product leaves the category off unless a logging rule switches it on.
        lcDeveloperLog(); // registered before the filter runs over the registered categories
        filterBeforeCaptures = QLoggingCategory::installFilter(&enableDeveloperLog);
    }
}

DeveloperLogCapture::~DeveloperLogCapture()
{
    Q_ASSERT(innermostCapture == this);
    innermostCapture = m_enclosing;
    if (!m_enclosing) {
        qInstallMessageHandler(handlerBeforeCaptures);
        handlerBeforeCaptures = nullptr;
        QLoggingCategory::installFilter(filterBeforeCaptures);
        filterBeforeCaptures = nullptr;
    }
}

QStringList DeveloperLogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void DeveloperLogCapture::handleMessage(QtMsgType type, const QMessageLogContext& context,
                                        const QString& message)
{
    if (context.category && std::strcmp(context.category, lcDeveloperLog().categoryName()) == 0) {
        for (DeveloperLogCapture* capture = innermostCapture; capture;
             capture = capture->m_enclosing) {
            QMutexLocker lock(&capture->m_mutex);
            capture->m_lines.append(message);
        }
        return;
    }
    if (handlerBeforeCaptures)
        handlerBeforeCaptures(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
