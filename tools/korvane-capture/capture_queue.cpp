/*
 * Lets one capture run at a time and keeps the others in order of arrival. A submitted request is
 * refused at once, expires while waiting, or is started through captureRequested and answered by
 * finished.
 */
#include "capture_queue.h"

#include "capture_answer.h"

#include <QTimer>

#include <algorithm>

namespace {

QByteArray busyAnswer(const QString& cause)
{
    return CaptureAnswer::failure(
        QStringLiteral("Die Kamera ist mit anderen Aufnahmen beschäftigt. Bitte erneut versuchen. "
                       "(%1)")
            .arg(cause));
}

} // namespace

CaptureQueue::CaptureQueue(int maxWaiting, std::chrono::milliseconds maxWait, QObject* parent)
    : QObject(parent), m_maxWaiting(maxWaiting), m_maxWait(maxWait)
{
}

void CaptureQueue::submit(Reply reply)
{
    // The running capture does not count, so a limit of 4 allows five open requests. A limit of 0
    // would refuse even when idle.
    if (int(m_waiting.size()) >= m_maxWaiting) {
        reply(busyAnswer(QStringLiteral("%1 requests are waiting already").arg(m_maxWaiting)));
        return;
    }
    const quint64 id = m_nextId++;
    m_waiting.push_back({id, std::move(reply)});
    QTimer::singleShot(m_maxWait, this, [this, id] { expire(id); });
    startNext();
}

void CaptureQueue::startNext()
{
    if (m_running || m_waiting.empty())
        return;
    m_running = std::move(m_waiting.front());
    m_waiting.pop_front();
    emit captureRequested(m_running->id);
}

void CaptureQueue::expire(quint64 id)
{
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [id](const Pending& p) { return p.id == id; });
    if (it == m_waiting.end())
        return; // started or answered already; the camera's own time-out bounds a running shot
    // Taken out and erased before the call, so a reply that submits again cannot disturb the
    // iterator.
    Reply reply = std::move(it->reply);
    m_waiting.erase(it);
    reply(busyAnswer(QStringLiteral("no turn within %1 ms").arg(qint64(m_maxWait.count()))));
}

void CaptureQueue::finished(quint64 id, const QByteArray& body)
{
    // Results for anything but the running capture are ignored, so no reply is called twice.
    if (!m_running || m_running->id != id)
        return;
    Reply reply = std::move(m_running->reply);
    m_running.reset();
    // The next capture starts before the reply, so delivering a large body does not hold it up.
    startNext();
    reply(body);
}
