#include "photo_cache.h"

#include <QDir>
#include <QFile>
#include <QRect>
#include <QSaveFile>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Bump when the picture changes, so stale cached photos are not reused.
constexpr int kVersion = 1;
// A camera's "fine" JPEG setting; with the noise below a 24-megapixel photo comes out near
// 10 MB, as the cameras on the workstations deliver.
constexpr int kQuality = 95;
constexpr float kLumaNoise = 5.3f;
constexpr float kChromaNoise = 3.0f;
constexpr float kTextureAmplitude = 26.0f;

// A small fast generator: the photo must be the same on every run.
class XorShift {
public:
    explicit XorShift(quint32 seed) : m_state(seed ? seed : 1) {}
    quint32 next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Roughly normal, mean 0, standard deviation about 1 (sum of four uniforms).
    float gauss()
    {
        const quint32 r = next();
        const int sum = int(r & 0xff) + int((r >> 8) & 0xff) + int((r >> 16) & 0xff) + int(r >> 24);
        return (float(sum) - 510.0f) / 147.8f;
    }
    float uniform() { return float(next() >> 8) / float(1 << 24); }

private:
    quint32 m_state;
};

// Sensor noise read from a table at a random place per row: drawing fresh random numbers for
// every pixel would make 45 megapixels take seconds, and JPEG cannot tell the difference.
class NoiseTable {
public:
    NoiseTable(XorShift& random, float deviation) : m_values(kSize + kMaxRow)
    {
        for (qint8& value : m_values)
            value = qint8(std::clamp(deviation * random.gauss(), -127.0f, 127.0f));
    }
    const qint8* row(XorShift& random) const { return m_values.data() + random.next() % kSize; }

    static constexpr std::size_t kMaxRow = 3 * 16384;

private:
    static constexpr std::size_t kSize = std::size_t(1) << 22;
    std::vector<qint8> m_values;
};

// A grid of random values, read with bilinear interpolation: light and colour that change
// smoothly (coarse cells) or a soft texture (fine cells).
class ValueGrid {
public:
    ValueGrid(QSize size, int cell, int channels, XorShift& random, float low, float high)
        : m_cell(cell), m_channels(channels), m_columns(size.width() / cell + 2),
          m_values(std::size_t(m_columns) * (size.height() / cell + 2) * channels)
    {
        for (float& value : m_values)
            value = low + (high - low) * random.uniform();
    }
    // Channel values interpolated along one row, for every pixel of it; stepped cell by cell.
    void row(int y, int width, std::vector<float>& out) const
    {
        const int gy = y / m_cell;
        const float fy = float(y % m_cell) / float(m_cell);
        out.resize(std::size_t(width) * m_channels);
        for (int gx = 0; gx * m_cell < width; ++gx) {
            const int x0 = gx * m_cell, x1 = qMin(width, x0 + m_cell);
            for (int c = 0; c < m_channels; ++c) {
                const float left = at(gx, gy, c) + (at(gx, gy + 1, c) - at(gx, gy, c)) * fy;
                const float right =
                    at(gx + 1, gy, c) + (at(gx + 1, gy + 1, c) - at(gx + 1, gy, c)) * fy;
                const float step = (right - left) / float(m_cell);
                float value = left;
                for (int x = x0; x < x1; ++x, value += step)
                    out[std::size_t(x) * m_channels + c] = value;
            }
        }
    }

private:
    float at(int gx, int gy, int c) const
    {
        return m_values[(std::size_t(gy) * m_columns + gx) * m_channels + c];
    }
    int m_cell;
    int m_channels;
    int m_columns;
    std::vector<float> m_values;
};

struct Box {
    QRect rect;
    float rgb[3];
};

} // namespace

QByteArray PhotoCache::render(QSize size, QString* error)
{
    const int width = size.width(), height = size.height();
    XorShift random(quint32(width) * 2654435761u ^ quint32(height));
    // Light and colour of the scene, a texture at object scale and one at fabric scale.
    const ValueGrid light(size, qMax(64, width / 12), 3, random, 60.0f, 190.0f);
    const ValueGrid coarseTexture(size, 24, 1, random, -kTextureAmplitude, kTextureAmplitude);
    const ValueGrid fineTexture(size, 5, 1, random, -kTextureAmplitude / 2, kTextureAmplitude / 2);
    // Objects with hard edges: boxes and labels in front of the backdrop.
    std::vector<Box> boxes(40);
    for (Box& box : boxes) {
        const int w = int(width * (0.05f + 0.25f * random.uniform()));
        const int h = int(height * (0.05f + 0.25f * random.uniform()));
        box.rect =
            QRect(int((width - w) * random.uniform()), int((height - h) * random.uniform()), w, h);
        for (float& channel : box.rgb)
            channel = 30.0f + 200.0f * random.uniform();
    }

    if (width * 3 > int(NoiseTable::kMaxRow)) {
        *error = QStringLiteral("photos wider than %1 pixels are not supported")
                     .arg(NoiseTable::kMaxRow / 3);
        return {};
    }
    const NoiseTable lumaNoise(random, kLumaNoise);
    const NoiseTable chromaNoise(random, kChromaNoise);
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
    std::vector<float> lightRow, coarseRow, fineRow;
    for (int y = 0; y < height; ++y) {
        light.row(y, width, lightRow);
        coarseTexture.row(y, width, coarseRow);
        fineTexture.row(y, width, fineRow);
        for (const Box& box : boxes) {
            if (y < box.rect.top() || y > box.rect.bottom())
                continue;
            // Lit like the scene around it, so the light keeps changing across it.
            for (int x = box.rect.left(); x <= box.rect.right(); ++x)
                for (int c = 0; c < 3; ++c)
                    lightRow[3 * x + c] = 0.5f * lightRow[3 * x + c] + 0.5f * box.rgb[c];
        }
        const qint8* luma = lumaNoise.row(random);
        const qint8* chroma = chromaNoise.row(random);
        unsigned char* out = pixels.data() + std::size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const float shade = coarseRow[x] + fineRow[x] + float(luma[x]);
            for (int c = 0; c < 3; ++c) {
                const float value = lightRow[3 * x + c] + shade + float(chroma[3 * x + c]);
                out[3 * x + c] = static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f));
            }
        }
    }

    tjhandle encoder = tjInitCompress();
    if (!encoder) {
        *error = QStringLiteral("TurboJPEG: %1").arg(QString::fromUtf8(tjGetErrorStr2(nullptr)));
        return {};
    }
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    const int failed = tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGB, &jpeg,
                                   &jpegSize, TJSAMP_420, kQuality, TJFLAG_FASTDCT);
    QByteArray result;
    if (failed)
        *error = QStringLiteral("TurboJPEG: %1").arg(QString::fromUtf8(tjGetErrorStr2(encoder)));
    else
        result = QByteArray(reinterpret_cast<const char*>(jpeg), qsizetype(jpegSize));
    tjFree(jpeg);
    tjDestroy(encoder);
    return result;
}

QString PhotoCache::ensure(QSize size, const QString& directory, bool* made, QString* error)
{
    *made = false;
    const QString path = QDir(directory).filePath(
        QStringLiteral("photo-%1x%2-v%3.jpg").arg(size.width()).arg(size.height()).arg(kVersion));
    if (QFile::exists(path))
        return path;
    if (!QDir().mkpath(directory)) {
        *error = QStringLiteral("cannot create ") + directory;
        return {};
    }
    const QByteArray jpeg = render(size, error);
    if (jpeg.isEmpty())
        return {};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit()) {
        *error = QStringLiteral("cannot write ") + path;
        return {};
    }
    *made = true;
    return path;
}
