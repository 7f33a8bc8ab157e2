#pragma once

#include "bench_findings.h"

#include <QString>

// The benchmark's printed result: one table per photo size (median [min-max] of the measured
// photos, the first photo of a fresh process on its own line, app against reference), memory,
// cold start, and as the last line the summary with the worst ratio of the photo sizes:
//   bench: tap_ratio=… first_tap_ratio=… ui_gap_ms=… upload_ratio=… rss_ratio=… cold_start_ratio=…
class BenchReport {
public:
    explicit BenchReport(const BenchFindings& findings) : m_findings(findings) {}

    QString text() const;
    QString summaryLine() const;

private:
    QString sizeTable(const BenchFindings::PhotoSize& size) const;
    QString memoryAndStart() const;

    const BenchFindings& m_findings;
};
