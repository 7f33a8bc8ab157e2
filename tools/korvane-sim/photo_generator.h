#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>

#include <array>

// Makes the simulated camera's photos: a product box on a studio backdrop, with a marker on its
// lid that turns 90 degrees with every shot, stamped with the shot number and time. The four
// views are drawn once; a shot copies one into a reused buffer, stamps it and encodes it, which
// keeps a 24-megapixel shot well under a second. Not thread-safe: use it from one thread.
class PhotoGenerator {
public:
    explicit PhotoGenerator(QSize size, int jpegQuality = 90);

    // 3:2 like a camera sensor, never above the given megapixels (24 gives 6000x4000).
    static QSize sizeForMegapixels(double megapixels);

    QSize size() const { return m_size; }
    // Draws the four views now rather than at the first shot.
    void prepare();
    QByteArray nextJpeg(const QDateTime& now);

private:
    QImage renderView(int quarterTurns) const;
    void stamp(QImage& image, int shot, int quarterTurns, const QDateTime& now) const;

    QSize m_size;
    int m_jpegQuality;
    std::array<QImage, 4> m_views;
    QImage m_work;
    int m_shots = 0;
    qsizetype m_lastJpegSize = 0;
};
