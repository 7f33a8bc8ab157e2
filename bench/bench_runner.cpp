/*
 * Drives a benchmark run from preparation to exit code: photos first, then the peer process, the
 * cold starts, the worker jobs and the printed report. The peers must be up before the cold starts
 * and the workers, because both use the ports and the CA file that the READY line brings. A worker
 * is this same executable started again with --worker; it answers through a JSON file whose
 * numbers are gathered in m_findings. The steps share that object, and its error list decides the
 * exit code. A failed worker or cold start is recorded there and the run goes on, while missing
 * photos or peers end it.
 */
#include "bench_runner.h"

#include "bench_clock.h"
#include "bench_report.h"
#include "cold_start_probe.h"
#include "photo_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>

namespace {

// Limit for a whole worker job, not for one photo: 20 × 60 × 1000 = 1,200,000 ms, or twenty
// minutes. A worker that exceeds it is killed and counts as failed.
constexpr int kWorkerTimeoutMs = 20 * 60 * 1000;
// Handed to the workers as --review-ms, so that all jobs of a run use the same value.
constexpr int kReviewMs = 150;

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

// Appends each numeric field of one photo's sample to the list of the same name; text such as
// "order" is skipped. A field that a sample lacks adds nothing, so the lists can differ in length
// and equal positions need not belong to the same photo.
void addSamples(BenchFindings::Samples& samples, const QJsonObject& sample)
{
    for (auto it = sample.constBegin(); it != sample.constEnd(); ++it) {
        if (it.value().isDouble())
            samples[it.key()].append(it.value().toDouble());
    }
}

} // namespace

// Copies the run's settings into the findings, because the report is built from m_findings alone.
BenchRunner::BenchRunner(const BenchOptions& options) : m_options(options)
{
    m_findings.smoke = options.smoke;
    m_findings.rounds = options.rounds;
    m_findings.photos = options.photos;
    m_findings.warmup = options.warmup;
}

// Needed when run() returns after a failed startPeers(), which leaves the process object in place.
// After a complete run the pointer is already empty and nothing happens here.
BenchRunner::~BenchRunner()
{
    stopPeers();
}

// The flush makes the line appear at once even when stdout is a pipe or a file, where it could
// otherwise be held back during a long job.
void BenchRunner::progress(const QString& text) const
{
    std::fprintf(stdout, "... %s\n", qPrintable(text));
    std::fflush(stdout);
}

// Returns 1 as soon as one error has been recorded, even if the report was printed in full.
int BenchRunner::run()
{
    const qint64 startedNs = BenchClock::nowNs();
    // Children without a display of their own draw offscreen, as the tests do.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    m_findings.loadAtStart = loadAverage();
    // Read after the fallback above, so that the name recorded is the platform the child processes
    // inherit.
    m_findings.platform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                              ? QStringLiteral("default")
                              : qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!m_work.isValid()) {
        std::fprintf(stderr, "korvane-bench: no temporary folder\n");
        return 1;
    }
    // The short circuit matters: startPeers() passes the photo files on its command line, so it
    // must not run without them.
    if (!preparePhotos() || !startPeers()) {
        for (const QString& error : m_findings.errors)
            std::fprintf(stderr, "korvane-bench: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stdout,
                 "Photo path benchmark%s: Qt platform %s, %d CPUs; %d round(s) per photo size, "
                 "each a fresh process: its first photo, %d warm-up and %d measured photo(s) "
                 "per pipeline, taking turns\n",
                 m_options.smoke ? " (smoke: small photos, timings not meaningful)" : "",
                 qPrintable(m_findings.platform), QThread::idealThreadCount(), m_options.rounds,
                 m_options.warmup, m_options.photos);

    measureColdStarts();
    // One entry per photo, in the order of m_photos. The loops below use one index for both lists,
    // so neither may be sorted or extended in between.
    for (const Photo& photo : m_photos) {
        BenchFindings::PhotoSize size;
        size.name = photo.name;
        size.size = photo.size;
        size.jpegBytes = QFileInfo(photo.file).size();
        m_findings.sizes.append(size);
    }
    // The sizes take turns within a round, so a slow change in the machine's load touches both
    // instead of only the later one. Three rounds with two sizes start six workers: 24mp, 45mp,
    // 24mp, 45mp, 24mp, 45mp.
    for (int round = 1; round <= m_options.rounds; ++round) {
        for (qsizetype i = 0; i < m_photos.size(); ++i) {
            progress(QStringLiteral("round %1/%2, %3")
                         .arg(round)
                         .arg(m_options.rounds)
                         .arg(m_photos.at(i).name));
            if (const auto result =
                    runWorker(QStringLiteral("rounds"), m_photos.at(i), m_options.photos))
                addRound(m_findings.sizes[i], *result);
        }
    }
    // These are separate processes from the timed rounds, which also create the reference pipeline
    // and its window; those would otherwise count towards the application's memory.
    for (qsizetype i = 0; i < m_photos.size(); ++i) {
        progress(QStringLiteral("memory, one product of four %1 photos").arg(m_photos.at(i).name));
        if (const auto result = runWorker(QStringLiteral("series"), m_photos.at(i), 4)) {
            m_findings.sizes[i].idleRssKiB = result->value("idleRssKiB").toDouble();
            m_findings.sizes[i].peakRssKiB = result->value("peakRssKiB").toDouble();
        }
    }
    // The first photo is the smaller one. constFirst() needs a non-empty list, which holds here
    // because preparePhotos() returns true only after adding both photos.
    const Photo& driftPhoto = m_photos.constFirst();
    progress(QStringLiteral("memory drift, %1 %2 photos")
                 .arg(m_options.driftPhotos)
                 .arg(driftPhoto.name));
    if (const auto result = runWorker(QStringLiteral("drift"), driftPhoto, m_options.driftPhotos)) {
        m_findings.drift.photo = driftPhoto.name;
        for (const QJsonValue& value : result->value("rssKiB").toArray())
            m_findings.drift.rssKiB.append(value.toDouble());
        m_findings.drift.peakRssKiB = result->value("peakRssKiB").toDouble();
    }
    // The peers stop before the report and the return value, so that a bad exit of theirs still
    // counts as an error of this run.
    stopPeers();
    m_findings.loadAtEnd = loadAverage();

    const BenchReport report(m_findings);
    std::fprintf(stdout, "\n%s\nWhole run: %.0f s\n%s\n", qPrintable(report.text()),
                 BenchClock::toMs(BenchClock::nowNs() - startedNs) / 1000.0,
                 qPrintable(report.summaryLine()));
    std::fflush(stdout);
    return m_findings.errors.isEmpty() ? 0 : 1;
}

// Fills m_photos from the smaller size to the larger and gives up at the first photo that cannot
// be had. The name is also the key by which a worker later selects its photo at the capture peer.
bool BenchRunner::preparePhotos()
{
    // 24 and 45 megapixels, as the workstations' cameras deliver; small ones for the smoke test.
    const QList<QPair<QString, QSize>> sizes =
        m_options.smoke ? QList<QPair<QString, QSize>>{{QStringLiteral("1mp"), QSize(1200, 800)},
                                                       {QStringLiteral("2mp"), QSize(1800, 1200)}}
                        : QList<QPair<QString, QSize>>{{QStringLiteral("24mp"), QSize(6000, 4000)},
                                                       {QStringLiteral("45mp"), QSize(8192, 5464)}};
    // The names round the pixel counts: 1200 × 800 is 0.96 million, 8192 × 5464 is 44.8 million.
    for (const auto& [name, size] : sizes) {
        const qint64 startedNs = BenchClock::nowNs();
        bool made = false;
        QString error;
        // An empty path means failure, with the reason in error. Whether the photo was made or
        // reused changes only the progress line.
        const QString file = PhotoCache::ensure(size, m_options.photoDirectory, &made, &error);
        if (file.isEmpty()) {
            m_findings.errors.append(QStringLiteral("test photo %1: %2").arg(name, error));
            return false;
        }
        progress(QStringLiteral("photo %1: %2 (%3 MB), %4")
                     .arg(name, file, QString::number(QFileInfo(file).size() / 1e6, 'f', 1),
                          made
                              ? QStringLiteral("made in %1 s")
                                    .arg(BenchClock::toMs(BenchClock::nowNs() - startedNs) / 1000.0,
                                         0, 'f', 1)
                              : QStringLiteral("cached")));
        m_photos.append({name, size, file});
    }
    return true;
}

// Starts the peer process and waits up to 60 seconds for its READY line. Until that line is read
// the ports are 0 and the CA path is empty, so nothing that uses them may run before this returns
// true.
bool BenchRunner::startPeers()
{
    m_peers = std::make_unique<QProcess>();
    QStringList arguments;
    for (const Photo& photo : m_photos)
        arguments << photo.name + QLatin1Char('=') + photo.file;
    // The peers' stderr goes straight to this program's own, while their stdout stays a pipe,
    // because the READY line is read from it.
    m_peers->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_peers->start(QStringLiteral(KORVANE_BENCH_PEERS_BINARY), arguments);
    // The READY line names the ports and the CA; the peers stop when their input closes.
    static const QRegularExpression ready(
        QStringLiteral("^READY capture=(\\d+) storage=(\\d+) upload=(\\d+) ca=(.+)$"));
    const qint64 startedNs = BenchClock::nowNs();
    while (BenchClock::nowNs() - startedNs < 60'000'000'000LL) {
        // Buffered lines are checked first, since waitForReadyRead() waits for new data and would
        // sit out a second beside a line that had already arrived. A second without data is no
        // failure while the process runs; once it has ended, no READY line can follow.
        if (!m_peers->canReadLine() && !m_peers->waitForReadyRead(1000)) {
            if (m_peers->state() == QProcess::NotRunning)
                break;
            continue;
        }
        const QString line = QString::fromLocal8Bit(m_peers->readLine()).trimmed();
        // Lines that do not match are passed over. The CA path takes the rest of the line, so it
        // may contain spaces; trimmed() has already removed the line end.
        const QRegularExpressionMatch match = ready.match(line);
        if (match.hasMatch()) {
            m_capturePort = quint16(match.captured(1).toUInt());
            m_storagePort = quint16(match.captured(2).toUInt());
            m_uploadPort = quint16(match.captured(3).toUInt());
            m_caFile = match.captured(4);
            return true;
        }
    }
    m_findings.errors.append(QStringLiteral("the peers did not start: ") + m_peers->errorString());
    return false;
}

// Closes the peers' input to let them finish, and kills them if they are still running after 10
// seconds. A killed process does not report a normal exit, so it is recorded as an error as well.
void BenchRunner::stopPeers()
{
    if (!m_peers)
        return;
    m_peers->closeWriteChannel();
    if (!m_peers->waitForFinished(10000)) {
        m_peers->kill();
        m_peers->waitForFinished(10000);
    }
    // A peer that crashed or failed its own checks at exit (sanitizers) fails the run too.
    if (m_peers->exitStatus() != QProcess::NormalExit || m_peers->exitCode() != 0)
        m_findings.errors.append(
            QStringLiteral("the peers ended abnormally (exit %1)").arg(m_peers->exitCode()));
    // The empty pointer turns the destructor's later call into a no-op, so one bad exit is not
    // recorded twice.
    m_peers.reset();
}

// Starts a worker, waits for it and reads its JSON result. Three things count as failure: errors
// the worker lists itself, a crash or timeout, and a missing or empty result. A returned object is
// no proof of success, since a partly failed job returns one too; only m_findings.errors tells.
std::optional<QJsonObject> BenchRunner::runWorker(const QString& mode, const Photo& photo,
                                                  int photos)
{
    // The counter gives each job its own files, worker-1.json and worker-1.log for the first, so
    // that a job that writes nothing cannot be mistaken for an earlier one.
    const QString tag = QStringLiteral("worker-%1").arg(++m_workerCount);
    const QString resultFile = m_work.filePath(tag + QStringLiteral(".json"));
    const QString logFile = m_work.filePath(tag + QStringLiteral(".log"));
    // The rounds time the uploads, so their peer must not be the slow end; the memory runs
    // check that every byte arrived unchanged.
    const quint16 storagePort = mode == QLatin1String("rounds") ? m_uploadPort : m_storagePort;
    QStringList arguments = {QStringLiteral("--worker"),       mode,
                             QStringLiteral("--photo"),        photo.name,
                             QStringLiteral("--photo-file"),   photo.file,
                             QStringLiteral("--capture-port"), QString::number(m_capturePort),
                             QStringLiteral("--storage-port"), QString::number(storagePort),
                             QStringLiteral("--ca"),           m_caFile,
                             QStringLiteral("--photos"),       QString::number(photos),
                             QStringLiteral("--warmup"),       QString::number(m_options.warmup),
                             QStringLiteral("--review-ms"),    QString::number(kReviewMs),
                             QStringLiteral("--curl"),         m_options.curl,
                             QStringLiteral("--out"),          resultFile};
    // Lets a run show that a wrong picture is noticed: for the value reference-picture the worker
    // swaps the reference's red and blue before comparing.
    if (!m_options.plantFault.isEmpty())
        arguments << QStringLiteral("--plant-fault") << m_options.plantFault;
    QProcess worker;
    // The application's own console output (and its HTTP log in debug builds) goes to a file,
    // shown only when the worker fails.
    worker.setStandardOutputFile(logFile);
    // Both channels share one file. Append keeps the opening for stderr from cutting off what
    // stdout has written.
    worker.setStandardErrorFile(logFile, QIODevice::Append);
    worker.start(QCoreApplication::applicationFilePath(), arguments);
    const bool finished = worker.waitForFinished(kWorkerTimeoutMs);
    // The second wait collects the killed process, so that its exit status is settled before it is
    // read below.
    if (!finished) {
        worker.kill();
        worker.waitForFinished(10000);
    }
    QFile file(resultFile);
    QJsonObject result;
    // A file that cannot be opened and invalid JSON both leave the object empty, which the check
    // below treats as an abnormal end.
    if (file.open(QIODevice::ReadOnly))
        result = QJsonDocument::fromJson(file.readAll()).object();
    QStringList errors;
    for (const QJsonValue& error : result.value("errors").toArray())
        errors << error.toString();
    if (!finished || worker.exitStatus() != QProcess::NormalExit || result.isEmpty())
        errors << QStringLiteral("the worker ended abnormally (exit %1)").arg(worker.exitCode());
    if (errors.isEmpty())
        return result;
    QFile log(logFile);
    const QString tail = log.open(QIODevice::ReadOnly)
                             ? QString::fromLocal8Bit(log.readAll().right(3000))
                             : QString();
    for (const QString& error : errors) {
        m_findings.errors.append(QStringLiteral("%1 %2: %3").arg(mode, photo.name, error));
        std::fprintf(stderr, "korvane-bench: %s %s: %s\n", qPrintable(mode), qPrintable(photo.name),
                     qPrintable(error));
    }
    std::fprintf(stderr, "korvane-bench: the worker's last output:\n%s\n", qPrintable(tail));
    // What the worker measured before it failed still counts.
    return result.isEmpty() ? std::nullopt : std::optional<QJsonObject>(result);
}

// Sorts one worker's samples into first and measured photos. Warm-up samples match neither name
// and are dropped here, although the worker reports them. The lists grow with each round: three
// rounds of five measured photos give up to 15 values per field.
void BenchRunner::addRound(BenchFindings::PhotoSize& findings, const QJsonObject& result)
{
    for (const QJsonValue& value : result.value("app").toArray()) {
        const QJsonObject sample = value.toObject();
        const QString order = sample.value("order").toString();
        if (order == QLatin1String("first"))
            addSamples(findings.appFirst, sample);
        else if (order == QLatin1String("measured"))
            addSamples(findings.app, sample);
    }
    for (const QJsonValue& value : result.value("reference").toArray()) {
        const QJsonObject sample = value.toObject();
        const QString order = sample.value("order").toString();
        if (order == QLatin1String("first"))
            addSamples(findings.referenceFirst, sample);
        else if (order == QLatin1String("measured"))
            addSamples(findings.reference, sample);
    }
}

// Writes the application's settings file below a folder of the given name and returns that folder
// for use in XDG_CONFIG_DIRS, or an empty string when the file cannot be opened. The ports must be
// known by then, so the peers have to be running.
QString BenchRunner::writeInstallationIni(const QString& name, bool withCa)
{
    const QString xdg = m_work.filePath(name);
    QDir().mkpath(xdg + QStringLiteral("/Korvane"));
    QFile ini(xdg + QStringLiteral("/Korvane/korvane-photo.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return {};
    const QString storage = QStringLiteral("localhost:%1").arg(m_storagePort);
    // One arg() call fills all three places of %1; the next one fills %2.
    QString text = QStringLiteral("[services]\nbackendHost=%1\nstorageHost=%1\nuploadHost=%1\n"
                                  "supportHost=127.0.0.1:%2\n"
                                  "storageApiKey=bench-storage-key-0123456789abcdef0123456\n")
                       .arg(storage)
                       .arg(m_capturePort);
    // This line is the only difference between the two installations, so their start times can be
    // compared for the effect of the extra CA file.
    if (withCa)
        text += QStringLiteral("extraCaFile=%1\n").arg(m_caFile);
    ini.write(text.toUtf8());
    return xdg;
}

// Times a minimal window program and the application with and without the extra CA file. The first
// failed start ends the cold starts but keeps the values taken so far, and run() goes on with the
// photos.
void BenchRunner::measureColdStarts()
{
    progress(QStringLiteral("cold starts, %1 of each program").arg(m_options.coldRuns));
    const QString withCa = writeInstallationIni(QStringLiteral("xdg-with-ca"), true);
    const QString withoutCa = writeInstallationIni(QStringLiteral("xdg-without-ca"), false);
    // Taken after run() has set its platform fallback, so these programs inherit it too. The
    // separate XDG_CONFIG_HOME keeps the user's own settings out of the measurement.
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), m_work.filePath(QStringLiteral("cold-home")));
    QProcessEnvironment appWithCa = base;
    appWithCa.insert(QStringLiteral("XDG_CONFIG_DIRS"), withCa);
    QProcessEnvironment appWithoutCa = base;
    appWithoutCa.insert(QStringLiteral("XDG_CONFIG_DIRS"), withoutCa);

    // Ties a program to the list in m_findings that receives its times. The pointers stay valid
    // because m_findings lives as long as the runner.
    struct Program {
        QString path;
        QProcessEnvironment environment;
        QList<double>* samples;
    };
    const QList<Program> programs = {
        {QStringLiteral(KORVANE_BENCH_WINDOW_BINARY), base, &m_findings.coldStart.minimalWindow},
        {QStringLiteral(KORVANE_PHOTO_BINARY), appWithCa, &m_findings.coldStart.appWithCa},
        {QStringLiteral(KORVANE_PHOTO_BINARY), appWithoutCa, &m_findings.coldStart.appWithoutCa},
    };
    // One unmeasured start each first, so that no program pays for loading the others' files.
    for (int run = 0; run <= m_options.coldRuns; ++run) {
        // The programs take turns within a pass, so a change in load does not fall on one of them
        // alone.
        for (const Program& program : programs) {
            QString error;
            const std::optional<double> elapsed =
                ColdStartProbe::measure(program.path, program.environment, &error);
            if (!elapsed) {
                m_findings.errors.append(QStringLiteral("cold start: ") + error);
                return;
            }
            // Pass 0 is the unmeasured one: with coldRuns at 5 each program starts six times and
            // yields five values.
            if (run > 0)
                program.samples->append(*elapsed);
        }
    }
}
