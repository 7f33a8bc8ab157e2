/*
 * Runs the program with Qt's painting log turned on and forced to stderr, reads that stream line
 * by line, and takes the time when the first flush line arrives. Success, early exit and timeout
 * all leave through the same ending, so the program is killed and waited for in each case.
 */
#include "cold_start_probe.h"

#include "bench_clock.h"

#include <QProcess>

namespace {

constexpr qint64 kTimeoutNs = 60'000'000'000;

} // namespace

std::optional<double> ColdStartProbe::measure(const QString& program,
                                              QProcessEnvironment environment, QString* error)
{
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qt.widgets.painting=true"));
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);

    const qint64 startedNs = BenchClock::nowNs();
    process.start(program, {});
    std::optional<double> elapsed;
    QByteArray seen;
    while (!elapsed && BenchClock::nowNs() - startedNs < kTimeoutNs) {
        // Lines already buffered are used up before waiting, since waitForReadyRead reports only
        // new data. The one-second slices let the loop notice an exited program and the 60-second
        // limit.
        if (!process.canReadLine() && !process.waitForReadyRead(1000)) {
            if (process.state() == QProcess::NotRunning)
                break;
            continue;
        }
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            if (line.startsWith("qt.widgets.painting: Flushing")) {
                elapsed = BenchClock::toMs(BenchClock::nowNs() - startedNs);
                break;
            }
            // Other output is kept for the error message, which quotes its last 2000 bytes.
            if (!line.startsWith("qt.widgets.painting:"))
                seen += line;
        }
    }
    if (!elapsed)
        *error = QStringLiteral("%1 painted no window (%2): %3")
                     .arg(program, process.errorString(), QString::fromLocal8Bit(seen.right(2000)));
    process.kill();
    process.waitForFinished(10000);
    return elapsed;
}
