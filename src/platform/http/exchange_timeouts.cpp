/*
 * Runs one single-shot timer per limit and moves a request forward through connecting, sending and
 * receiving, never back. A report from a later phase implies the earlier ones, so upload progress
 * and answer activity both pass through onConnected. start comes first, since it sets the limits
 * and the body size the other calls rely on.
 */
#include "platform/http/exchange_timeouts.h"

ExchangeTimeouts::ExchangeTimeouts(std::function<void(Limit)> onExpired)
{
    for (const Limit limit : {Limit::Connect, Limit::Send, Limit::Receive, Limit::Deadline}) {
        QTimer& t = timer(limit);
        t.setSingleShot(true);
        QObject::connect(&t, &QTimer::timeout, &t, [onExpired, limit] { onExpired(limit); });
    }
}

void ExchangeTimeouts::start(const HttpOptions& options, qint64 bodySize)
{
    m_limits = {options.connectTimeout, options.sendTimeout, options.receiveTimeout,
                options.deadline};
    m_bodySize = bodySize;
    restart(Limit::Connect);
    restart(Limit::Deadline);
}

void ExchangeTimeouts::onConnected()
{
    if (m_connected)
        return;
    m_connected = true;
    timer(Limit::Connect).stop();
    // Without a body the request is on its way as soon as the connection is open.
    if (m_bodySize == 0)
        startReceiving();
    else if (!m_receiving)
        restart(Limit::Send);
}

void ExchangeTimeouts::onUploadProgress(qint64 sent)
{
    if (sent <= 0 || m_receiving)
        return;
    onConnected();
    if (sent >= m_bodySize)
        startReceiving();
    else
        restart(Limit::Send);
}

void ExchangeTimeouts::onAnswerActivity()
{
    onConnected();
    m_receiving = true;
    // onConnected may just have started this timer. An answer can begin before the body is fully
    // sent; with m_receiving set, later upload progress no longer restarts it.
    timer(Limit::Send).stop();
    restart(Limit::Receive);
}

void ExchangeTimeouts::startReceiving()
{
    if (m_receiving)
        return;
    m_receiving = true;
    timer(Limit::Send).stop();
    restart(Limit::Receive);
}

void ExchangeTimeouts::restart(Limit limit)
{
    const std::chrono::milliseconds duration = m_limits[static_cast<size_t>(limit)];
    if (duration.count() > 0)
        timer(limit).start(duration);
}

void ExchangeTimeouts::stop()
{
    for (QTimer& t : m_timers)
        t.stop();
}
