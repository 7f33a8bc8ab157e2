/*
 * Runs curl once, blocking, and judges the upload by both its exit and the HTTP status it prints.
 * The timing curl reports and the wall time taken around the process are returned side by side; on
 * failure ok stays false and error says why.
 */
#include "curl_upload.h"

#include "bench_clock.h"

#include <QProcess>

CurlUpload::Result CurlUpload::run(const QString& curl, const QString& caFile, quint16 storagePort,
                                   const QString& jpegFile, const QString& fileName)
{
    Result result;
    QProcess process;
    // No "Expect: 100-continue": the application does not wait for it, and the peer never
    // sends it, so curl would sit out its one-second wait.
    const QStringList arguments = {
        QStringLiteral("-sS"),
        QStringLiteral("-o"),
        QStringLiteral("/dev/null"),
        QStringLiteral("--cacert"),
        caFile,
        QStringLiteral("-H"),
        QStringLiteral("Expect:"),
        QStringLiteral("-F"),
        QStringLiteral("image=@\"%1\";filename=%2;type=application/octet-stream")
            .arg(jpegFile, fileName),
        QStringLiteral("-w"),
        QStringLiteral("%{http_code} %{time_total}"),
        QStringLiteral("https://localhost:%1/upload?lager=L-100").arg(storagePort),
    };
    const qint64 started = BenchClock::nowNs();
    process.start(curl, arguments);
    // This also returns false when curl cannot be started, so a wrong path ends here and not after
    // two minutes.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.error = QStringLiteral("curl did not finish: ") + process.errorString();
        return result;
    }
    result.wallMs = BenchClock::toMs(BenchClock::nowNs() - started);
    // The answer's body goes to /dev/null, so stdout holds just the -w text: "200 0.125" splits
    // into status 200 and 0.125 seconds, which becomes 125 ms below.
    const QList<QByteArray> written = process.readAllStandardOutput().trimmed().split(' ');
    // Without -f curl exits with 0 even on an HTTP error, hence the separate look at the status.
    // value(0) yields an empty array if nothing was printed.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        written.value(0) != "200") {
        result.error = QStringLiteral("curl failed (exit %1, status %2): %3")
                           .arg(process.exitCode())
                           .arg(QString::fromLatin1(written.value(0)),
                                QString::fromLocal8Bit(process.readAllStandardError().trimmed()));
        return result;
    }
    result.totalMs = written.value(1).toDouble() * 1000.0;
    result.ok = true;
    return result;
}
