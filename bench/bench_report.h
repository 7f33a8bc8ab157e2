#pragma once

#include "bench_findings.h"

#include <QString>

#include <optional>

// The benchmark's printed result: one table per photo size (median [min-max] of the measured
// photos, the first photo of a fresh process on its own line, app against reference), memory,
// cold start, and as the last line the summary with the worst ratio of the photo sizes, the
// first photos' UI gaps, and the operator's wait per 4-photo product for each size:
//   bench: tap_ratio=… first_tap_ratio=… ui_gap_ms=… first_ui_gap_ms=… first_gaps_over_16ms=n/N
//          upload_ratio=… rss_ratio=… cold_start_ratio=… product_s_<size>=…
//          product_bound_s_<size>=… product_ratio_<size>=…
class BenchReport {
public:
    explicit BenchReport(const BenchFindings& findings) : m_findings(findings) {}

    QString text() const;
    QString summaryLine() const;

private:
    QString sizeTable(const BenchFindings::PhotoSize& size) const;
    QString memoryAndStart() const;
    // The operator's own wait for one product of four photos: 4 × (tap → photo painted) and
    // 4 × ("Weiter" → the next screen takes a tap), from the medians; the bound is the same
    // from the reference's decode and curl's upload. Seconds; nothing when a median is missing.
    struct Product {
        double seconds = 0;
        double boundSeconds = 0;
    };
    static std::optional<Product> product(const BenchFindings::PhotoSize& size);

    const BenchFindings& m_findings;
};
