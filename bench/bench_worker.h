#pragma once

#include "app_under_test.h"
#include "peer_control.h"
#include "ui_gap_monitor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class ReferencePanel;
class ReferencePipeline;

// One process of the benchmark in which the application runs, started fresh by the benchmark
// for each job so that first-of-process costs show up:
//   rounds  the first photo of the process, then warm-up and measured photos, the application's
//           capture screen and the reference pipeline (with curl for the upload) taking turns;
//           each reference photo is checked against the application's photo before it
//   series  idle memory, then one product of four photos, then the peak resident memory
//   drift   resident memory after each of many photos
// Writes its findings as JSON to the given file.
class BenchWorker {
public:
    struct Settings {
        QString mode;
        QString photoName;
        QString photoFile;
        AppUnderTest::Peers peers;
        QString curl;
        int photos = 5;
        int warmup = 1;
        std::chrono::milliseconds review{150};
        QString outputFile;
        QString plantFault; // see BenchOptions
    };

    explicit BenchWorker(const Settings& settings);

    // Runs the job in a QApplication that already exists; the exit code of the process.
    int run();

private:
    void runRounds(QJsonObject& result);
    void runSeries(QJsonObject& result);
    void runDrift(QJsonObject& result);
    // One photo through the application's screens, checked against the peers' counters.
    // With measureGaps, also keeps the photo the panel showed for the reference's check.
    std::optional<QJsonObject> appPhoto(const QString& order, bool measureGaps);
    // Adds what one upload alone (no screen change) costs the window's thread to `sample`.
    void addUploadAlone(QJsonObject& sample);
    std::optional<QJsonObject> referencePhoto(const QString& order, ReferencePipeline& pipeline,
                                              ReferencePanel& panel);
    // Whether the reference's photo is the application's: same size, same picture.
    bool sameAsApp(const QImage& reference, const QString& order);
    std::optional<QJsonObject> peerStatus();
    void fail(const QString& error);

    Settings m_settings;
    PeerControl m_control;
    AppUnderTest m_app;
    UiGapMonitor m_gaps;
    QByteArray m_photoBytes; // the photo file, for uploads alone
    // The application's last photo, as its size and a thumbnail: a full copy would keep its
    // buffer shared and make the application copy it when it reuses it.
    QSize m_appImageSize;
    QImage m_appThumbnail;
    QStringList m_errors;
};
