#pragma once

#include <QObject>
#include <QTimer>

#include <vector>

// Watches the user-interface thread with a precise 1 ms timer: a stretch between two ticks
// longer than the period is time in which the thread could neither react to input nor paint.
// Stretches of note are kept as intervals, so any window can be asked about afterwards.
class UiGapMonitor : public QObject {
    Q_OBJECT
public:
    explicit UiGapMonitor(QObject* parent = nullptr);

    void start();
    // Its ticks cost the thread CPU time, which a measurement of that time must not count.
    void stop() { m_timer.stop(); }
    // The longest stretch without a tick inside [fromNs, toNs], in ms; the part of a stretch
    // that lies inside the window counts. The timer's period (1 ms) when there was none.
    double longestGapMs(qint64 fromNs, qint64 toNs) const;

private:
    struct Gap {
        qint64 fromNs;
        qint64 toNs;
    };

    void tick();

    QTimer m_timer;
    qint64 m_lastTickNs = 0;
    std::vector<Gap> m_gaps;
};
