#pragma once

#include "bench_findings.h"
#include "bench_options.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The whole benchmark: makes (or reuses) the test photos, starts the peers in a process of
// their own, and then, interleaved, fresh worker processes for every round and photo size, the
// memory runs and the cold starts; prints the report. Fails (exit code 1) when any photo did not
// go through, so the smoke test catches a broken path; timings never fail it.
class BenchRunner {
public:
    explicit BenchRunner(const BenchOptions& options);
    ~BenchRunner();

    int run();

private:
    struct Photo {
        QString name;
        QSize size;
        QString file;
    };

    bool preparePhotos();
    bool startPeers();
    void stopPeers();
    // Runs one worker job; its result, or nothing (the error is recorded).
    // The timed rounds upload to the discarding peer, the other jobs to the verifying one.
    std::optional<QJsonObject> runWorker(const QString& mode, const Photo& photo, int photos);
    void addRound(BenchFindings::PhotoSize& findings, const QJsonObject& result);
    void measureColdStarts();
    QString writeInstallationIni(const QString& name, bool withCa);
    void progress(const QString& text) const;

    BenchOptions m_options;
    BenchFindings m_findings;
    QList<Photo> m_photos;
    QTemporaryDir m_work;
    std::unique_ptr<QProcess> m_peers;
    quint16 m_capturePort = 0;
    quint16 m_storagePort = 0;
    quint16 m_uploadPort = 0;
    QString m_caFile;
    int m_workerCount = 0;
};
