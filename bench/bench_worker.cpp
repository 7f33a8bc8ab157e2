/*
 * Carries out one job in a process of its own and leaves the outcome in a JSON file. Depending on
 * the mode it times application photos in turn with a plain reference pipeline, or records the
 * process's memory over several photos. The peers' counters are read before and after a photo, so
 * its times count only if exactly one capture and one good upload took place. The application goes
 * first, because its picture is kept to check the reference's against. Errors collect in m_errors,
 * which ends the photo loops and sets the exit code.
 */
#include "bench_worker.h"

#include "bench_clock.h"
#include "curl_upload.h"
#include "paint_probe.h"
#include "process_memory.h"
#include "reference_panel.h"
#include "reference_pipeline.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cstdlib>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

// Pause before each photo and before an upload alone, so that leftovers of the previous step stay
// out of the next measurement.
constexpr auto kBetweenPhotos = 100ms;
// Applies to the reference panel only, when repaint() has not painted within the call.
constexpr auto kPaintTimeout = 10s;
// Both photos shrunk to this width before they are compared: what is left is the picture, not
// how either pipeline filtered its fine detail.
constexpr int kCompareWidth = 64;
// Mean difference per channel (of 255) that two decodes of one photo stay well inside; another
// photo, a black one or swapped channels lie far beyond it.
constexpr double kSamePictureAtMost = 6.0;

// Converts to 32 bits per pixel so that sameAsApp() can read the lines as QRgb. A null image stays
// null, which sameAsApp() reports as having no application photo.
QImage thumbnail(const QImage& image)
{
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_RGB32)
        .scaledToWidth(kCompareWidth, Qt::SmoothTransformation);
}

// Both times must come from the same clock. An end before the start gives a negative value.
double ms(qint64 fromNs, qint64 toNs)
{
    return BenchClock::toMs(toNs - fromNs);
}

} // namespace

BenchWorker::BenchWorker(const Settings& settings)
    : m_settings(settings), m_control(settings.peers.capturePort), m_app(settings.peers)
{
}

// Selects the photo at the capture peer and starts the application before the job, since the
// photos depend on both. The result is written after a failure too, because the runner reads the
// errors, and whatever was measured before them, from that file. Exit code 1 means a recorded
// error or a file that could not be written.
int BenchWorker::run()
{
    QJsonObject result{{QStringLiteral("mode"), m_settings.mode},
                       {QStringLiteral("photo"), m_settings.photoName}};
    QString error;
    if (!m_control.select(m_settings.photoName, &error)) {
        fail(error);
    } else if (const QString startError = m_app.start(); !startError.isEmpty()) {
        fail(startError);
    } else if (m_settings.mode == QLatin1String("rounds")) {
        runRounds(result);
    } else if (m_settings.mode == QLatin1String("series")) {
        runSeries(result);
    } else if (m_settings.mode == QLatin1String("drift")) {
        runDrift(result);
    } else {
        fail(QStringLiteral("unknown worker mode ") + m_settings.mode);
    }
    result.insert(QStringLiteral("errors"), QJsonArray::fromStringList(m_errors));
    QFile out(m_settings.outputFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(result).toJson()) < 0) {
        std::fprintf(stderr, "korvane-bench worker: cannot write %s\n",
                     qPrintable(m_settings.outputFile));
        return 1;
    }
    return m_errors.isEmpty() ? 0 : 1;
}

// Only records; the caller has to return by itself. The photo loops test m_errors, so one error
// ends the job before its next photo.
void BenchWorker::fail(const QString& error)
{
    m_errors.append(error);
}

// An empty return means that the error is already recorded, so callers leave without adding one.
std::optional<QJsonObject> BenchWorker::peerStatus()
{
    QString error;
    std::optional<QJsonObject> status = m_control.status(&error);
    if (!status)
        fail(error);
    return status;
}

// Takes one photo through the application and returns its times, or nothing once the reason is
// recorded. The order is a label by which the runner later sorts the samples. measureGaps is true
// in the timed rounds, where the gap monitor runs, and false in the memory jobs, where it is never
// started.
std::optional<QJsonObject> BenchWorker::appPhoto(const QString& order, bool measureGaps)
{
    AppUnderTest::settle(kBetweenPhotos);
    const std::optional<QJsonObject> before = peerStatus();
    if (!before)
        return std::nullopt;
    const AppUnderTest::Photo photo = m_app.takePhoto(m_settings.review, measureGaps);
    if (!photo.ok) {
        fail(QStringLiteral("application, %1 photo: %2").arg(order, photo.error));
        return std::nullopt;
    }
    const std::optional<QJsonObject> after = peerStatus();
    if (!after)
        return std::nullopt;
    // The peers serve other photos too, so only the differences count: 12 captures before and 13
    // after make one. Two would fail as well as none, because the times would then not describe a
    // single photo.
    const int captures = after->value("captures").toInt() - before->value("captures").toInt();
    const int uploadsOk = after->value("uploadsOk").toInt() - before->value("uploadsOk").toInt();
    if (captures != 1 || uploadsOk != 1) {
        fail(QStringLiteral("application, %1 photo: %2 capture request(s), %3 good upload(s) "
                            "instead of one each; last upload error: %4")
                 .arg(order)
                 .arg(captures)
                 .arg(uploadsOk)
                 .arg(after->value("lastUploadError").toString()));
        return std::nullopt;
    }
    // The peer's time stamp is set against this process's own times, so both must use the same
    // clock. It arrives as text; a JSON number, being a double, is exact for whole numbers only up
    // to 2^53.
    const qint64 sentNs = after->value("lastCaptureSentNs").toString().toLongLong();
    QJsonObject sample{
        {QStringLiteral("order"), order},
        {QStringLiteral("tapToAnswerMs"), ms(photo.tapNs, sentNs)},
        {QStringLiteral("tapToPaintedMs"), ms(photo.tapNs, photo.paintedNs)},
        {QStringLiteral("uploadMs"), ms(photo.weiterNs, photo.answeredNs)},
        {QStringLiteral("uploadUiCpuMs"), ms(photo.weiterCpuNs, photo.answeredCpuNs)},
    };
    if (measureGaps) {
        // Capture: the tap until the capture peer has sent the answer's last byte; decode: from
        // there until the photo is painted; review: until "Weiter"; upload: until the next
        // screen has slid in.
        const qint64 answerNs = qBound(photo.tapNs, sentNs, photo.paintedNs);
        // The bounded answerNs keeps the stretches in order. With the tap at 0, the paint at 300
        // ms and a peer stamp of 310 ms, capture covers 0 to 300 and decode is empty instead of
        // running backwards.
        sample.insert(QStringLiteral("gapCaptureMs"), m_gaps.longestGapMs(photo.tapNs, answerNs));
        sample.insert(QStringLiteral("gapDecodeMs"),
                      m_gaps.longestGapMs(answerNs, photo.paintedNs));
        sample.insert(QStringLiteral("gapReviewMs"),
                      m_gaps.longestGapMs(photo.paintedNs, photo.weiterNs));
        sample.insert(QStringLiteral("gapUploadMs"),
                      m_gaps.longestGapMs(photo.weiterNs, photo.settledNs));
        sample.insert(QStringLiteral("gapMaxMs"),
                      m_gaps.longestGapMs(photo.tapNs, photo.settledNs));
        // Kept for the reference photo that follows, which must match in size and content. The
        // memory jobs skip this, so making the thumbnail does not add to their figures.
        m_appImageSize = photo.image.size();
        m_appThumbnail = thumbnail(photo.image);
    }
    return sample;
}

// Takes the same photo the direct way: capture, paint, compare, then upload with curl. It needs an
// earlier appPhoto() with measureGaps set, which leaves the picture to compare with. A wrong
// picture returns before the upload, so it never yields a sample.
std::optional<QJsonObject> BenchWorker::referencePhoto(const QString& order,
                                                       ReferencePipeline& pipeline,
                                                       ReferencePanel& panel)
{
    AppUnderTest::settle(kBetweenPhotos);
    const std::optional<QJsonObject> before = peerStatus();
    if (!before)
        return std::nullopt;

    // Tap to painted on this one thread, with no event loop turn in between: the bound.
    PaintProbe probe;
    // The probe has to watch before repaint(), or it would miss the very paint it is there to
    // time.
    probe.watch(&panel);
    const qint64 tapNs = BenchClock::nowNs();
    const ReferencePipeline::Outcome outcome = pipeline.capture();
    if (!outcome.error.isEmpty()) {
        fail(QStringLiteral("reference, %1 photo: %2").arg(order, outcome.error));
        return std::nullopt;
    }
    panel.setImage(outcome.image);
    // repaint() asks for painting within the call, whereas update() would wait for the event loop
    // and add that delay to the measured time.
    panel.repaint();
    // A platform that cannot paint at once paints on the next turn of the loop.
    if (!probe.paintedNs() &&
        !AppUnderTest::waitUntil([&] { return probe.paintedNs().has_value(); }, kPaintTimeout)) {
        fail(QStringLiteral("reference, %1 photo: not painted").arg(order));
        return std::nullopt;
    }
    const qint64 paintedNs = *probe.paintedNs();
    // The paint time is already taken, so the comparison costs the measurement nothing. The
    // planted fault swaps red and blue, which sameAsApp() has to reject.
    const bool same = sameAsApp(m_settings.plantFault == QLatin1String("reference-picture")
                                    ? outcome.image.rgbSwapped()
                                    : outcome.image,
                                order);
    // The pipeline writes into the shown image's pixels next time.
    panel.clear();
    // Tested only after clear(), so that the panel lets go of the image on the failing path too.
    if (!same)
        return std::nullopt;
    // Read between capture and upload for its time stamp; the counters are compared across the
    // whole photo further down.
    const std::optional<QJsonObject> afterCapture = peerStatus();
    if (!afterCapture)
        return std::nullopt;

    // curl gets the storage port and CA file from the same settings as the application, so both
    // uploads are aimed at the same peer.
    const CurlUpload::Result upload =
        CurlUpload::run(m_settings.curl, m_settings.peers.caFile, m_settings.peers.storagePort,
                        m_settings.photoFile, QStringLiteral("P1.jpg"));
    const std::optional<QJsonObject> after = peerStatus();
    if (!after)
        return std::nullopt;
    const int captures = after->value("captures").toInt() - before->value("captures").toInt();
    const int uploadsOk = after->value("uploadsOk").toInt() - before->value("uploadsOk").toInt();
    if (!upload.ok || captures != 1 || uploadsOk != 1) {
        fail(QStringLiteral("reference, %1 photo: %2 capture request(s), %3 good upload(s); %4 %5")
                 .arg(order)
                 .arg(captures)
                 .arg(uploadsOk)
                 .arg(upload.error, after->value("lastUploadError").toString()));
        return std::nullopt;
    }
    const qint64 sentNs = afterCapture->value("lastCaptureSentNs").toString().toLongLong();
    return QJsonObject{
        {QStringLiteral("order"), order},
        {QStringLiteral("tapToAnswerMs"), ms(tapNs, sentNs)},
        {QStringLiteral("tapToPaintedMs"), ms(tapNs, paintedNs)},
        {QStringLiteral("uploadMs"), upload.totalMs},
        {QStringLiteral("uploadWallMs"), upload.wallMs},
    };
}

// Guards the timings: a reference that decoded to another size or showed another picture would
// make the ratio meaningless. Each refusal records its own error, so the caller only has to stop.
bool BenchWorker::sameAsApp(const QImage& reference, const QString& order)
{
    if (m_appThumbnail.isNull()) {
        fail(
            QStringLiteral("reference, %1 photo: no application photo to compare with").arg(order));
        return false;
    }
    // Equal sizes also give both thumbnails the same height, which the loops below rely on when
    // they read the two images line by line with one set of bounds.
    if (reference.size() != m_appImageSize) {
        fail(QStringLiteral("reference, %1 photo: %2x%3, the application showed %4x%5")
                 .arg(order)
                 .arg(reference.width())
                 .arg(reference.height())
                 .arg(m_appImageSize.width())
                 .arg(m_appImageSize.height()));
        return false;
    }
    const QImage a = thumbnail(reference);
    const QImage& b = m_appThumbnail;
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            total += std::abs(qRed(rowA[x]) - qRed(rowB[x])) +
                     std::abs(qGreen(rowA[x]) - qGreen(rowB[x])) +
                     std::abs(qBlue(rowA[x]) - qBlue(rowB[x]));
    }
    // The sum covers three channels per pixel, hence the 3. If red and blue are each off by 12 and
    // green agrees, the mean is 24 / 3 = 8, which is above 6 and fails; a mean of exactly 6 still
    // passes.
    const double mean = total / (3.0 * a.width() * a.height());
    if (mean > kSamePictureAtMost) {
        fail(QStringLiteral("reference, %1 photo: differs from the application's by %2 per "
                            "channel on average")
                 .arg(order)
                 .arg(mean, 0, 'f', 1));
        return false;
    }
    return true;
}

// Application and reference take turns, so that a change in load touches both. If the first photo
// fails, the two arrays are left out, and the runner reads the missing keys as empty lists.
void BenchWorker::runRounds(QJsonObject& result)
{
    // Has to run before the first photo, because appPhoto() asks the monitor for that photo's
    // gaps.
    m_gaps.start();
    QJsonArray app;
    QJsonArray reference;
    // The first photo of the process, before anything else has warmed up.
    const std::optional<QJsonObject> first = appPhoto(QStringLiteral("first"), true);
    if (!first)
        return;
    app.append(*first);

    // The reference shows its photo in a window of the review panel's size.
    ReferencePanel panel;
    panel.setFixedSize(m_app.reviewPixelSize());
    panel.show();
    // Decoded for the size the application decoded its photo to: the panel fits its height to
    // the photo afterwards, and fitting into that again can round a pixel away.
    ReferencePipeline pipeline(m_settings.peers.capturePort, m_appImageSize);
    AppUnderTest::settle(200ms);
    // A failure here does not return. The recorded error keeps the loop below from starting, and
    // the application's first sample still reaches the result.
    if (const auto sample = referencePhoto(QStringLiteral("first"), pipeline, panel))
        reference.append(*sample);

    // With 2 warm-up and 5 measured photos, turns 0 and 1 are warm-up and turns 2 to 6 are
    // measured.
    for (int i = 0; i < m_settings.warmup + m_settings.photos && m_errors.isEmpty(); ++i) {
        const QString order =
            i < m_settings.warmup ? QStringLiteral("warmup") : QStringLiteral("measured");
        std::optional<QJsonObject> sample = appPhoto(order, true);
        // The extra upload adds its values to this photo's sample. If it fails, the sample is
        // still stored with the times it already had.
        if (sample && order == QLatin1String("measured"))
            addUploadAlone(*sample);
        if (sample)
            app.append(*sample);
        if (const auto sample = referencePhoto(order, pipeline, panel))
            reference.append(*sample);
    }
    result.insert(QStringLiteral("app"), app);
    result.insert(QStringLiteral("reference"), reference);
}

// Uploads the photo once more without the tap, the paint and the review around it, and adds the
// times to the sample. Each early return leaves the sample without these fields, after an error
// has been recorded.
void BenchWorker::addUploadAlone(QJsonObject& sample)
{
    // Read on the first call and kept, so that later uploads start from memory and reading the
    // file falls outside the measured time.
    if (m_photoBytes.isEmpty()) {
        QFile file(m_settings.photoFile);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read %1").arg(m_settings.photoFile));
            return;
        }
        m_photoBytes = file.readAll();
    }
    AppUnderTest::settle(kBetweenPhotos);
    const std::optional<QJsonObject> before = peerStatus();
    if (!before)
        return;
    // The gap monitor's ticks would count as the upload's.
    m_gaps.stop();
    const AppUnderTest::Upload upload = m_app.uploadAlone(m_photoBytes);
    // Restarted ahead of the returns below, because the next photo's gaps need a running monitor.
    m_gaps.start();
    const std::optional<QJsonObject> after = peerStatus();
    if (!after)
        return;
    const int uploadsOk = after->value("uploadsOk").toInt() - before->value("uploadsOk").toInt();
    if (!upload.ok || uploadsOk != 1) {
        fail(QStringLiteral("application, upload alone: %1 good upload(s); %2 %3")
                 .arg(uploadsOk)
                 .arg(upload.error, after->value("lastUploadError").toString()));
        return;
    }
    // The whole CPU time is preparation plus the upload's window: 3 ms and 5 ms are reported as 8.
    sample.insert(QStringLiteral("uploadAloneMs"), BenchClock::toMs(upload.wallNs));
    sample.insert(QStringLiteral("uploadAloneUiCpuMs"), BenchClock::toMs(upload.windowCpuNs));
    sample.insert(QStringLiteral("uploadPrepareUiCpuMs"), BenchClock::toMs(upload.prepareCpuNs));
    sample.insert(QStringLiteral("uploadWholeUiCpuMs"),
                  BenchClock::toMs(upload.prepareCpuNs + upload.windowCpuNs));
}

// Records the memory at rest, then over one product of four photos. The idle value must be read
// before the first photo, as it is the base the later figures are held against.
void BenchWorker::runSeries(QJsonObject& result)
{
    AppUnderTest::settle(500ms);
    result.insert(QStringLiteral("idleRssKiB"), double(ProcessMemory::residentKiB()));
    result.insert(QStringLiteral("jpegBytes"), double(QFileInfo(m_settings.photoFile).size()));
    // The returned samples are dropped, since only the memory matters here; a failed photo still
    // ends the loop through m_errors.
    for (int i = 0; i < 4 && m_errors.isEmpty(); ++i)
        appPhoto(QStringLiteral("series"), false);
    AppUnderTest::settle(300ms);
    result.insert(QStringLiteral("peakRssKiB"), double(ProcessMemory::peakResidentKiB()));
    result.insert(QStringLiteral("rssAfterKiB"), double(ProcessMemory::residentKiB()));
}

// Notes the resident memory after each photo, so that growth over many photos becomes visible. If
// the 11th photo fails, the ten values before it and the peak are still reported.
void BenchWorker::runDrift(QJsonObject& result)
{
    QJsonArray resident;
    for (int i = 0; i < m_settings.photos && m_errors.isEmpty(); ++i) {
        if (appPhoto(QStringLiteral("drift"), false))
            resident.append(double(ProcessMemory::residentKiB()));
    }
    result.insert(QStringLiteral("rssKiB"), resident);
    result.insert(QStringLiteral("peakRssKiB"), double(ProcessMemory::peakResidentKiB()));
}
