/*
 * Sorts the samples once on construction, so the extremes are the two ends and the median sits in
 * the middle. Without samples the figures are 0, so isEmpty() tells that from a measured 0.
 */
#include "sample_stats.h"

#include <algorithm>

SampleStats::SampleStats(QList<double> samples) : m_samples(std::move(samples))
{
    std::sort(m_samples.begin(), m_samples.end());
}

double SampleStats::median() const
{
    if (m_samples.isEmpty())
        return 0;
    const qsizetype middle = m_samples.size() / 2;
    // For 1, 2, 4, 10 this is (2 + 4) / 2 = 3.
    return m_samples.size() % 2 ? m_samples.at(middle)
                                : (m_samples.at(middle - 1) + m_samples.at(middle)) / 2;
}

double SampleStats::min() const
{
    return m_samples.isEmpty() ? 0 : m_samples.constFirst();
}

double SampleStats::max() const
{
    return m_samples.isEmpty() ? 0 : m_samples.constLast();
}

QString SampleStats::text(int decimals) const
{
    if (m_samples.isEmpty())
        return QStringLiteral("-");
    if (m_samples.size() == 1)
        return QString::number(median(), 'f', decimals);
    return QStringLiteral("%1 [%2-%3]")
        .arg(QString::number(median(), 'f', decimals), QString::number(min(), 'f', decimals),
             QString::number(max(), 'f', decimals));
}
