#pragma once

#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// Everything one benchmark run measured, gathered from its worker processes for the report.
struct BenchFindings {
    // Samples by metric name (tapToPaintedMs, uploadMs, gapDecodeMs, ...).
    using Samples = QHash<QString, QList<double>>;

    struct PhotoSize {
        QString name;
        QSize size;
        qint64 jpegBytes = 0;
        Samples app; // measured photos after the warm-up
        Samples reference;
        Samples appFirst;       // the first photo of each fresh process
        Samples referenceFirst; // the reference's first photo in that process (after the app's)
        std::optional<double> idleRssKiB;
        std::optional<double> peakRssKiB;
    };

    struct Drift {
        QString photo;
        QList<double> rssKiB; // after each photo
        double peakRssKiB = 0;
    };

    struct ColdStart {
        QList<double> appWithCa;
        QList<double> appWithoutCa;
        QList<double> minimalWindow;
    };

    QString platform;
    QString loadAtStart; // /proc/loadavg: other work on the machine skews every timing
    QString loadAtEnd;
    int rounds = 0;
    int photos = 0;
    int warmup = 0;
    bool smoke = false;
    QList<PhotoSize> sizes;
    Drift drift;
    ColdStart coldStart;
    QStringList errors;
};
