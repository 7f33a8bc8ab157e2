#include "frame_converter.h"

#include "capture_error.h"

namespace {

// Where red sits in the 2×2 tile: column and row parity. Blue is at the opposite corner.
struct BayerPhase {
    int redColumn;
    int redRow;
};

BayerPhase phaseOf(FrameFormat format)
{
    switch (format) {
    case FrameFormat::BayerGR8:
        return {1, 0};
    case FrameFormat::BayerGB8:
        return {0, 1};
    case FrameFormat::BayerBG8:
        return {1, 1};
    default:
        return {0, 0};
    }
}

// Mirrors an index that falls off the edge by one onto the same colour of the mosaic.
inline int mirror(int i, int size)
{
    return i < 0 ? 1 : i >= size ? size - 2 : i;
}

struct Mosaic {
    const std::uint8_t* data;
    int width;
    int height;
    BayerPhase phase;

    int at(int x, int y) const { return data[std::size_t(y) * width + x]; }
    int clamped(int x, int y) const { return at(mirror(x, width), mirror(y, height)); }

    // One output pixel from its 3×3 neighbourhood; `sample(dx, dy)` reads a neighbour.
    template <typename Sample> void pixel(int x, int y, std::uint8_t* out, Sample sample) const
    {
        const bool redRow = (y & 1) == phase.redRow;
        const bool redColumn = (x & 1) == phase.redColumn;
        const int c = sample(0, 0);
        if (redRow == redColumn) {
            // A red or a blue site: green from the cross, the other colour from the diagonals.
            const int cross =
                (sample(-1, 0) + sample(1, 0) + sample(0, -1) + sample(0, 1) + 2) >> 2;
            const int diag =
                (sample(-1, -1) + sample(1, -1) + sample(-1, 1) + sample(1, 1) + 2) >> 2;
            out[0] = std::uint8_t(redRow ? c : diag);
            out[1] = std::uint8_t(cross);
            out[2] = std::uint8_t(redRow ? diag : c);
        } else {
            const int across = (sample(-1, 0) + sample(1, 0) + 1) >> 1;
            const int upDown = (sample(0, -1) + sample(0, 1) + 1) >> 1;
            out[0] = std::uint8_t(redRow ? across : upDown);
            out[1] = std::uint8_t(c);
            out[2] = std::uint8_t(redRow ? upDown : across);
        }
    }

    void edgePixel(int x, int y, std::uint8_t* out) const
    {
        pixel(x, y, out, [&](int dx, int dy) { return clamped(x + dx, y + dy); });
    }

    void row(int y, std::uint8_t* out) const
    {
        if (y == 0 || y == height - 1) {
            for (int x = 0; x < width; ++x)
                edgePixel(x, y, out + 3 * x);
            return;
        }
        edgePixel(0, y, out);
        const std::uint8_t* above = data + std::size_t(y - 1) * width;
        const std::uint8_t* here = above + width;
        const std::uint8_t* below = here + width;
        for (int x = 1; x < width - 1; ++x) {
            pixel(x, y, out + 3 * x, [&](int dx, int dy) {
                const std::uint8_t* line = dy < 0 ? above : dy > 0 ? below : here;
                return int(line[x + dx]);
            });
        }
        edgePixel(width - 1, y, out + 3 * (width - 1));
    }
};

} // namespace

std::uint8_t* FrameConverter::buffer(std::size_t size)
{
    if (m_buffer.size() < size)
        m_buffer.resize(size);
    return m_buffer.data();
}

EncodableImage FrameConverter::convert(const RawFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 || !frame.data || frame.size < frame.expectedSize())
        throw CaptureError(QStringLiteral("Das Bild der Kamera ist unvollständig."),
                           QStringLiteral("frame of %1 bytes is too short for %2x%3 %4")
                               .arg(frame.size)
                               .arg(frame.width)
                               .arg(frame.height)
                               .arg(FrameFormats::name(frame.format)));
    switch (frame.format) {
    case FrameFormat::Mono8:
        return {frame.data, frame.width, frame.height, EncodableImage::Layout::Gray};
    case FrameFormat::RGB8:
        return {frame.data, frame.width, frame.height, EncodableImage::Layout::Rgb};
    case FrameFormat::BGR8:
        return {frame.data, frame.width, frame.height, EncodableImage::Layout::Bgr};
    case FrameFormat::Mono16:
        return narrowMono16(frame);
    default:
        return demosaic(frame);
    }
}

EncodableImage FrameConverter::narrowMono16(const RawFrame& frame)
{
    const std::size_t count = std::size_t(frame.width) * std::size_t(frame.height);
    std::uint8_t* out = buffer(count);
    // Little-endian samples, as GenICam transports them: the high byte is the odd one.
    const std::uint8_t* in = frame.data;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = in[2 * i + 1];
    return {out, frame.width, frame.height, EncodableImage::Layout::Gray};
}

EncodableImage FrameConverter::demosaic(const RawFrame& frame)
{
    if (frame.width < 2 || frame.height < 2)
        throw CaptureError(QStringLiteral("Das Bild der Kamera ist zu klein."),
                           QStringLiteral("a Bayer frame of %1x%2 is too small to demosaic")
                               .arg(frame.width)
                               .arg(frame.height));
    const std::size_t rowBytes = std::size_t(frame.width) * 3;
    std::uint8_t* out = buffer(rowBytes * std::size_t(frame.height));
    const Mosaic mosaic{frame.data, frame.width, frame.height, phaseOf(frame.format)};
    for (int y = 0; y < frame.height; ++y)
        mosaic.row(y, out + rowBytes * std::size_t(y));
    return {out, frame.width, frame.height, EncodableImage::Layout::Rgb};
}
