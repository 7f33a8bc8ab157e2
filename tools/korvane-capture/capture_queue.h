#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

// The photo requests of the HTTP thread, handed to the capture thread one at a time in arrival
// order. Bounded twice over: a request waits at most maxWait for its turn, and at most
// maxWaiting requests wait; beyond either the caller gets a "busy" failure at once.
class CaptureQueue : public QObject {
    Q_OBJECT

public:
    using Reply = std::function<void(const QByteArray& body)>;

    CaptureQueue(int maxWaiting, std::chrono::milliseconds maxWait, QObject* parent = nullptr);

    void submit(Reply reply);
    int waiting() const { return int(m_waiting.size()); }
    bool busy() const { return m_running.has_value(); }

signals:
    // To the capture thread; it answers through finished().
    void captureRequested(quint64 id);

public slots:
    void finished(quint64 id, const QByteArray& body);

private:
    struct Pending {
        quint64 id;
        Reply reply;
    };

    void startNext();
    void expire(quint64 id);

    int m_maxWaiting;
    std::chrono::milliseconds m_maxWait;
    std::deque<Pending> m_waiting;
    std::optional<Pending> m_running;
    quint64 m_nextId = 1;
};
