#pragma once

#include "platform/http/http_options.h"

#include <QTimer>

#include <array>
#include <chrono>
#include <functional>

// The time-outs of one request in flight: connect (until the connection is open), send (while
// the body is written, restarted by each progress), receive (from the end of the request,
// restarted by each piece of the answer) and an overall deadline. It follows the request's
// phases as the reply reports them and tells which limit ran out. A limit of zero is off.
class ExchangeTimeouts {
public:
    enum class Limit { Connect, Send, Receive, Deadline };

    explicit ExchangeTimeouts(std::function<void(Limit)> onExpired);

    // Starts the connect time-out and the deadline; bodySize 0: no body to send.
    void start(const HttpOptions& options, qint64 bodySize);
    // The connection is open (or the request went out on a kept one).
    void onConnected();
    // sent: what the network manager has read of the body so far.
    void onUploadProgress(qint64 sent);
    // A piece of the answer arrived, its head included.
    void onAnswerActivity();
    void stop();

private:
    void startReceiving();
    // (Re)starts the limit's timer unless the limit is off.
    void restart(Limit limit);
    QTimer& timer(Limit limit) { return m_timers[static_cast<size_t>(limit)]; }

    std::array<QTimer, 4> m_timers;
    std::array<std::chrono::milliseconds, 4> m_limits{};
    qint64 m_bodySize = 0;
    bool m_connected = false;
    bool m_receiving = false;
};
