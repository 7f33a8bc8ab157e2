/*
 * Formats the findings of a run in two forms: text() builds tables for a reader, and summaryLine()
 * condenses the same samples into one line of key=value pairs. Samples are looked up by metric
 * name, reduced to medians and compared with the reference as application divided by reference, so
 * a larger ratio means a slower or hungrier application. Figures that could not be measured travel
 * as empty optionals and are printed as "-" or left out. The product estimate is shared by both
 * forms, which keeps their numbers in step.
 */
#include "bench_report.h"

#include "sample_stats.h"

#include <algorithm>
#include <optional>

namespace {

// Widths in characters. Padding does not cut, so a longer text pushes the columns after it to the
// right on its row.
constexpr int kLabelWidth = 46;
constexpr int kColumnWidth = 26;
constexpr int kPhotosPerProduct = 4;
// A gap longer than one frame at 60 Hz is a frame the window could not show.
constexpr double kFrameMs = 16.0;

// sizeTable() pairs these by index with its list of phase names, so the order and the length of
// the two must match.
const QStringList kGapMetrics = {QStringLiteral("gapCaptureMs"), QStringLiteral("gapDecodeMs"),
                                 QStringLiteral("gapReviewMs"), QStringLiteral("gapUploadMs")};

// A metric that was not recorded gives an empty list, not an error, so a misspelt name shows up as
// missing data.
SampleStats stats(const BenchFindings::Samples& samples, const QString& metric)
{
    return SampleStats(samples.value(metric));
}

// Compares medians, so a single slow sample hardly moves the result: medians of 300 and 200 ms
// give 1.5. There is no ratio when either side has no samples or the denominator's median is not
// positive.
std::optional<double> ratio(const SampleStats& numerator, const SampleStats& denominator)
{
    if (numerator.isEmpty() || denominator.isEmpty() || denominator.median() <= 0)
        return std::nullopt;
    return numerator.median() / denominator.median();
}

QString ratioText(std::optional<double> value)
{
    return value ? QString::number(*value, 'f', 2) : QStringLiteral("-");
}

// The ratio parameter is finished text and hides the function of that name inside this body, so
// callers convert with ratioText() first.
QString row(const QString& label, const QString& app, const QString& reference,
            const QString& ratio = {})
{
    return label.leftJustified(kLabelWidth) + app.leftJustified(kColumnWidth) +
           reference.leftJustified(kColumnWidth) + ratio + QLatin1Char('\n');
}

// An empty side counts as not measured and gives way to the other: nothing and 1.2 give 1.2, while
// 1.1 and 1.4 give 1.4. The result is empty only when both are, which lets summaryLine() start
// from empty values.
std::optional<double> worst(std::optional<double> a, std::optional<double> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::max(*a, *b);
}

// The reference blocks its one thread from tap to paint, has no review, and curl stands for its
// upload.
QString referenceGap(const QString& metric)
{
    if (metric == QLatin1String("gapUploadMs"))
        return QStringLiteral("(curl)");
    if (metric == QLatin1String("gapReviewMs"))
        return QStringLiteral("-");
    return QStringLiteral("(blocks: one thread)");
}

double mib(double kib)
{
    return kib / 1024.0;
}

} // namespace

// One table per photo size comes first, then the memory and cold start figures, the machine's
// load, and errors if there were any.
QString BenchReport::text() const
{
    QString out;
    for (const BenchFindings::PhotoSize& size : m_findings.sizes)
        out += sizeTable(size) + QLatin1Char('\n');
    out += memoryAndStart();
    out += QStringLiteral("Load average (1, 5, 15 min): %1 at the start, %2 at the end\n")
               .arg(m_findings.loadAtStart, m_findings.loadAtEnd);
    if (!m_findings.errors.isEmpty()) {
        out += QStringLiteral("\nErrors (%1):\n").arg(m_findings.errors.size());
        for (const QString& error : m_findings.errors)
            out += QStringLiteral("  ") + error + QLatin1Char('\n');
    }
    return out;
}

// Each row stands by itself, so a metric without samples affects its own row and not the table.
// The product and memory rows are added only when their inputs are complete.
QString BenchReport::sizeTable(const BenchFindings::PhotoSize& size) const
{
    const auto& app = size.app;
    const auto& ref = size.reference;
    // File size is in decimal megabytes here, so 12,345,678 bytes print as 12.3, while the memory
    // row further down uses units of 1,048,576 bytes. The photo count is the number of
    // tap-to-paint samples, not the number asked for.
    QString out = QStringLiteral("%1: %2x%3, JPEG %4 MB, %5 measured photos per pipeline\n")
                      .arg(size.name)
                      .arg(size.size.width())
                      .arg(size.size.height())
                      .arg(QString::number(size.jpegBytes / 1e6, 'f', 1))
                      .arg(app.value(QStringLiteral("tapToPaintedMs")).size());
    out += row(QStringLiteral("  ms, median [min-max]"), QStringLiteral("application"),
               QStringLiteral("reference"), QStringLiteral("ratio"));
    out += row(QStringLiteral("  tap -> answer sent by the peer"),
               stats(app, "tapToAnswerMs").text(), stats(ref, "tapToAnswerMs").text());
    const SampleStats appTap = stats(app, QStringLiteral("tapToPaintedMs"));
    const SampleStats refTap = stats(ref, QStringLiteral("tapToPaintedMs"));
    out += row(QStringLiteral("  tap -> photo painted"), appTap.text(), refTap.text(),
               ratioText(ratio(appTap, refTap)));
    // Compared with the reference's ordinary median, not with its first photo: by then the
    // reference's process has already run the application's photo.
    const SampleStats appFirst = stats(size.appFirst, QStringLiteral("tapToPaintedMs"));
    out += row(QStringLiteral("  first photo of a process: tap -> painted"), appFirst.text(),
               stats(size.referenceFirst, "tapToPaintedMs").text(),
               ratioText(ratio(appFirst, refTap)) + QStringLiteral(" (vs reference median)"));
    const QStringList phases = {QStringLiteral("capture"), QStringLiteral("decode"),
                                QStringLiteral("review"), QStringLiteral("upload")};
    for (qsizetype i = 0; i < kGapMetrics.size(); ++i) {
        const QString& metric = kGapMetrics.at(i);
        out += row(QStringLiteral("  longest UI gap: %1").arg(phases.at(i)),
                   stats(app, metric).text(), referenceGap(metric));
    }
    // All four phases share one cell, which can outgrow the column; nothing follows it on this
    // row.
    QStringList firstGaps;
    for (qsizetype i = 0; i < kGapMetrics.size(); ++i)
        firstGaps << phases.at(i) + QLatin1Char(' ') +
                         stats(size.appFirst, kGapMetrics.at(i)).text(0);
    out += row(QStringLiteral("  first photo: longest UI gaps"),
               firstGaps.join(QStringLiteral(", ")), QString());
    const SampleStats appUpload = stats(app, QStringLiteral("uploadMs"));
    const SampleStats curlUpload = stats(ref, QStringLiteral("uploadMs"));
    out += row(QStringLiteral("  upload: Weiter -> answer | curl -F"), appUpload.text(),
               curlUpload.text(), ratioText(ratio(appUpload, curlUpload)));
    // What the upload costs the window's thread, from the click to the answer handled.
    out += row(QStringLiteral("  upload: window thread CPU"), stats(app, "uploadUiCpuMs").text(),
               QString());
    // The same upload started straight through the provider: no dialog, no next screen.
    out += row(QStringLiteral("  upload alone: start -> answer"),
               stats(app, "uploadAloneMs").text(), QString());
    out += row(QStringLiteral("  upload alone: window thread CPU"),
               stats(app, "uploadAloneUiCpuMs").text(), QString());
    out += row(QStringLiteral("  its connection ahead: window thread CPU"),
               stats(app, "uploadPrepareUiCpuMs").text(), QString());
    out += row(QStringLiteral("  both: window thread CPU per upload"),
               stats(app, "uploadWholeUiCpuMs").text(), QString());
    out += row(QStringLiteral("  first upload of a process"),
               stats(size.appFirst, "uploadMs").text(), QString());
    out += row(QStringLiteral("  curl -F, whole process (start to exit)"), QString(),
               stats(ref, "uploadWallMs").text());
    // The reference column holds the bound, the same four photos at the reference's speed.
    // product() gives no value for a bound of zero or less, so the division has a positive
    // divisor.
    if (const std::optional<Product> wait = product(size)) {
        out +=
            row(QStringLiteral("  4-photo product: operator's wait, s"),
                QString::number(wait->seconds, 'f', 2), QString::number(wait->boundSeconds, 'f', 2),
                QString::number(wait->seconds / wait->boundSeconds, 'f', 2));
        // The first product of a process: its first photo and upload, then three like the rest.
        const SampleStats firstTap = stats(size.appFirst, QStringLiteral("tapToPaintedMs"));
        const SampleStats firstUpload = stats(size.appFirst, QStringLiteral("uploadMs"));
        if (!firstTap.isEmpty() && !firstUpload.isEmpty()) {
            // Three of the four ordinary photos. With 12 s for a whole product this is 9 s; a
            // first tap of 1.5 s and a first upload of 2.5 s then make 13.00 s.
            const double rest = (wait->seconds / kPhotosPerProduct) * (kPhotosPerProduct - 1);
            out += row(
                QStringLiteral("  first product of a process (s)"),
                QString::number((firstTap.median() + firstUpload.median()) / 1000.0 + rest, 'f', 2),
                QString());
        }
    }
    if (size.idleRssKiB && size.peakRssKiB) {
        // The budget is the idle process plus one JPEG in memory. Idle at 100 MiB with a 10 MiB
        // file gives 110, so a peak of 165 MiB prints as 1.50.
        const double budget = mib(*size.idleRssKiB) + size.jpegBytes / 1048576.0;
        out += row(QStringLiteral("  peak RSS, 4-photo series (MiB)"),
                   QString::number(mib(*size.peakRssKiB), 'f', 1),
                   QStringLiteral("idle %1 + JPEG %2")
                       .arg(QString::number(mib(*size.idleRssKiB), 'f', 1),
                            QString::number(size.jpegBytes / 1048576.0, 'f', 1)),
                   QString::number(mib(*size.peakRssKiB) / budget, 'f', 2));
    }
    return out;
}

QString BenchReport::memoryAndStart() const
{
    QString out;
    const BenchFindings::Drift& drift = m_findings.drift;
    // With fewer than two readings there is no change to show, and the drift line is left out.
    if (drift.rssKiB.size() >= 2) {
        // Measured from a tenth of the way in, when caches and pools have filled.
        const qsizetype from = std::max<qsizetype>(1, drift.rssKiB.size() / 10) - 1;
        // The index counts from zero and the printed photo number from one. For 100 readings it is
        // 9, the one after photo 10; for 8 readings the division gives 0, the lower limit of 1
        // applies, and the first reading is used.
        const double start = mib(drift.rssKiB.at(from));
        const double end = mib(drift.rssKiB.constLast());
        // The first argument fills both places marked %1. A negative difference brings its own
        // minus sign, so a plus is added only otherwise: 180.0 to 184.5 prints as +4.5.
        out += QStringLiteral("RSS drift over %1 photos (%2): %3 MiB after photo %4, %5 MiB after "
                              "photo %1: %6 MiB (peak %7 MiB)\n")
                   .arg(drift.rssKiB.size())
                   .arg(drift.photo)
                   .arg(QString::number(start, 'f', 1))
                   .arg(from + 1)
                   .arg(QString::number(end, 'f', 1))
                   .arg((end >= start ? QStringLiteral("+") : QString()) +
                        QString::number(end - start, 'f', 1))
                   .arg(QString::number(mib(drift.peakRssKiB), 'f', 1));
    }
    const BenchFindings::ColdStart& cold = m_findings.coldStart;
    const SampleStats minimal(cold.minimalWindow);
    out += QStringLiteral("Cold start to the first painted window, ms, median [min-max]:\n");
    // Both variants are divided by the bare Qt window's median, so the ratio shows what the
    // application adds to the cost of starting Qt itself.
    const SampleStats withCa(cold.appWithCa);
    const SampleStats withoutCa(cold.appWithoutCa);
    out += row(QStringLiteral("  korvane-photo, extraCaFile set"), withCa.text(), QString(),
               ratioText(ratio(withCa, minimal)));
    out += row(QStringLiteral("  korvane-photo, no extraCaFile"), withoutCa.text(), QString(),
               ratioText(ratio(withoutCa, minimal)));
    out += row(QStringLiteral("  minimal Qt Widgets window"), minimal.text(), QString());
    return out;
}

// Estimates the wait for four photos from the medians of one: tap to paint plus upload, times
// four, in seconds. Medians of 500 and 1000 ms give 6 s; 400 and 600 ms for the reference give a
// bound of 4 s. The operator's review time is not part of either. Without samples for all four
// medians there is no estimate.
std::optional<BenchReport::Product> BenchReport::product(const BenchFindings::PhotoSize& size)
{
    // The next capture screen takes input as soon as it slides in, so the answer handled is
    // the moment the operator can tap again.
    const SampleStats tap = stats(size.app, QStringLiteral("tapToPaintedMs"));
    const SampleStats upload = stats(size.app, QStringLiteral("uploadMs"));
    const SampleStats refTap = stats(size.reference, QStringLiteral("tapToPaintedMs"));
    const SampleStats curl = stats(size.reference, QStringLiteral("uploadMs"));
    if (tap.isEmpty() || upload.isEmpty() || refTap.isEmpty() || curl.isEmpty())
        return std::nullopt;
    const double bound = kPhotosPerProduct * (refTap.median() + curl.median()) / 1000.0;
    if (bound <= 0)
        return std::nullopt;
    return Product{kPhotosPerProduct * (tap.median() + upload.median()) / 1000.0, bound};
}

// Reduces all photo sizes to the worst one, so a good result at one size cannot hide a bad one at
// another. The product figures are the exception and are listed per size.
QString BenchReport::summaryLine() const
{
    // These begin empty and are filled through worst(), so a figure that no size could supply is
    // printed as "-" and not as zero.
    std::optional<double> tap, firstTap, gap, firstGap, upload, uploadCpu, uploadAloneCpu, rss;
    int firstPhotos = 0;
    int firstOverFrame = 0;
    QString products;
    for (const BenchFindings::PhotoSize& size : m_findings.sizes) {
        const SampleStats refTap = stats(size.reference, QStringLiteral("tapToPaintedMs"));
        tap = worst(tap, ratio(stats(size.app, QStringLiteral("tapToPaintedMs")), refTap));
        firstTap =
            worst(firstTap, ratio(stats(size.appFirst, QStringLiteral("tapToPaintedMs")), refTap));
        // The figure kept is the highest median of any phase at any size, so it need not come from
        // the slowest phase of each size.
        for (const QString& metric : kGapMetrics) {
            const SampleStats gaps = stats(size.app, metric);
            if (!gaps.isEmpty())
                gap = worst(gap, gaps.median());
        }
        // Every first photo counts here, not the median: each one is an operator's first photo.
        for (double longest : size.appFirst.value(QStringLiteral("gapMaxMs"))) {
            firstGap = worst(firstGap, longest);
            ++firstPhotos;
            // The limit itself still passes: a gap of 16.0 ms is not counted, one of 16.7 ms is.
            // The summary prints this count over the number of first photos, for example 2/12.
            firstOverFrame += longest > kFrameMs ? 1 : 0;
        }
        // The size's name becomes part of each key, filling every %1 in the text. A size without
        // an estimate adds no keys at all.
        if (const std::optional<Product> wait = product(size))
            products += QStringLiteral(" product_s_%1=%2 product_bound_s_%1=%3 product_ratio_%1=%4")
                            .arg(size.name, QString::number(wait->seconds, 'f', 2),
                                 QString::number(wait->boundSeconds, 'f', 2),
                                 QString::number(wait->seconds / wait->boundSeconds, 'f', 2));
        upload = worst(upload, ratio(stats(size.app, QStringLiteral("uploadMs")),
                                     stats(size.reference, QStringLiteral("uploadMs"))));
        if (const SampleStats cpu = stats(size.app, QStringLiteral("uploadUiCpuMs"));
            !cpu.isEmpty())
            uploadCpu = worst(uploadCpu, cpu.median());
        // The summary's upload_alone_ui_cpu_ms comes from the whole cost, the row sizeTable()
        // labels "both", and not from uploadAloneUiCpuMs. Time spent opening the connection ahead
        // is therefore part of it.
        if (const SampleStats cpu = stats(size.app, QStringLiteral("uploadWholeUiCpuMs"));
            !cpu.isEmpty())
            uploadAloneCpu = worst(uploadAloneCpu, cpu.median());
        // Worked in KiB throughout, hence the division of the bytes by 1024. The quotient is the
        // same as in the table, which converts both sides to MiB.
        if (size.idleRssKiB && size.peakRssKiB)
            rss =
                worst(rss, *size.peakRssKiB / (*size.idleRssKiB + double(size.jpegBytes) / 1024.0));
    }
    // The summary carries only the start with extraCaFile set; the other variant appears in the
    // table alone.
    const std::optional<double> coldStart = ratio(SampleStats(m_findings.coldStart.appWithCa),
                                                  SampleStats(m_findings.coldStart.minimalWindow));
    const auto msText = [](std::optional<double> value) {
        return value ? QString::number(*value, 'f', 1) : QStringLiteral("-");
    };
    // Each arg() call fills the lowest markers still open, so the arguments have to stay in the
    // order of their numbers. Qt reads %10 and %11 as two-digit markers, not as %1 and a digit.
    // The product text is appended after the last replacement, so it is not searched for markers.
    return QStringLiteral("bench: tap_ratio=%1 first_tap_ratio=%2 ui_gap_ms=%3 first_ui_gap_ms=%4 "
                          "first_gaps_over_16ms=%5/%6 upload_ratio=%7 upload_ui_cpu_ms=%8 "
                          "upload_alone_ui_cpu_ms=%9 rss_ratio=%10 cold_start_ratio=%11")
               .arg(ratioText(tap), ratioText(firstTap), msText(gap), msText(firstGap))
               .arg(firstOverFrame)
               .arg(firstPhotos)
               .arg(ratioText(upload), msText(uploadCpu), msText(uploadAloneCpu), ratioText(rss),
                    ratioText(coldStart)) +
           products;
}
