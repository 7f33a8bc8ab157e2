#pragma once

#include <QList>
#include <QString>

// Median, smallest and largest of a set of measurements.
class SampleStats {
public:
    explicit SampleStats(QList<double> samples);

    bool isEmpty() const { return m_samples.isEmpty(); }
    qsizetype count() const { return m_samples.size(); }
    double median() const;
    double min() const;
    double max() const;
    // "median [min-max]" with the given decimals (one value alone when there is one), or "-"
    // without samples.
    QString text(int decimals = 1) const;

private:
    QList<double> m_samples; // sorted
};
