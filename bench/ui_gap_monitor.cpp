/*
 * A 1 ms timer records the stretches in which the event loop delivered its ticks late, and
 * longestGapMs() finds the longest part of one within a given span. start() sets the moment the
 * first tick is measured from.
 */
#include "ui_gap_monitor.h"

#include "bench_clock.h"

#include <algorithm>

namespace {

constexpr qint64 kPeriodNs = 1'000'000;
// Ticks come every 1.0-1.3 ms on an idle loop; only longer stretches are kept.
constexpr qint64 kNotableNs = 1'500'000;

} // namespace

UiGapMonitor::UiGapMonitor(QObject* parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &UiGapMonitor::tick);
    m_gaps.reserve(1 << 16);
}

void UiGapMonitor::start()
{
    m_lastTickNs = BenchClock::nowNs();
    m_timer.start();
}

void UiGapMonitor::tick()
{
    const qint64 now = BenchClock::nowNs();
    if (now - m_lastTickNs > kNotableNs)
        m_gaps.push_back({m_lastTickNs, now});
    m_lastTickNs = now;
}

double UiGapMonitor::longestGapMs(qint64 fromNs, qint64 toNs) const
{
    // The result is never below one period, even without gaps.
    qint64 longest = kPeriodNs;
    for (const Gap& gap : m_gaps) {
        // A gap from 10 to 18 ms counts 6 ms in a span starting at 12; one outside the span comes
        // out negative and loses.
        const qint64 overlap = std::min(gap.toNs, toNs) - std::max(gap.fromNs, fromNs);
        longest = std::max(longest, overlap);
    }
    return BenchClock::toMs(longest);
}
