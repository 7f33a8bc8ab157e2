/*
 * Walks a JPEG marker by marker, without decoding pixels, and gives the first reason to refuse it
 * or an empty text. A segment's length is checked against the bytes left before its payload is
 * read. Metadata then adds to the non-image total, the frame header yields the size and block
 * count, and a scan adds its compressed bytes. After the end marker the totals are judged: too few
 * scan bytes for the blocks, or too many bytes besides the image.
 */
#include "media/photo_acceptance.h"

#include "media/jpeg_markers.h"

#include <algorithm>
#include <cstring>

namespace {

// Tables and restart intervals a decoder reads between the frame header and the scans.
bool isTable(unsigned char marker)
{
    return marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDD || marker == 0xDC;
}

// Huffman coding spends at least one bit on every 8x8 block (arithmetic coding may spend less).
bool isHuffmanCoded(unsigned char frameMarker)
{
    return frameMarker < 0xC8;
}

// The 8x8 blocks of all components, from the frame header's sampling factors; 0 when a factor
// is outside 1..4 (libjpeg refuses such a frame).
qint64 blockCountOf(const unsigned char* frame, qsizetype frameSize, int width, int height)
{
    // The caller has checked for six payload bytes, so the component count can be read. Three more
    // bytes per component must follow, 15 in all for three components, or the loops below would
    // read past the payload.
    const int components = frame[5];
    if (components == 0 || frameSize < 6 + 3 * components)
        return 0;
    int maxH = 1;
    int maxV = 1;
    for (int i = 0; i < components; ++i) {
        const int h = frame[6 + 3 * i + 1] >> 4;
        const int v = frame[6 + 3 * i + 1] & 0x0F;
        if (h < 1 || h > 4 || v < 1 || v > 4)
            return 0;
        maxH = std::max(maxH, h);
        maxV = std::max(maxV, v);
    }
    qint64 blocks = 0;
    for (int i = 0; i < components; ++i) {
        const qint64 h = frame[6 + 3 * i + 1] >> 4;
        const qint64 v = frame[6 + 3 * i + 1] & 0x0F;
        // Both steps round up, so a partly filled block counts whole: at width 17 with h 1 and
        // maxH 2, the component is 9 samples wide and takes 2 blocks.
        const qint64 componentWidth = (width * h + maxH - 1) / maxH;
        const qint64 componentHeight = (height * v + maxV - 1) / maxV;
        blocks += ((componentWidth + 7) / 8) * ((componentHeight + 7) / 8);
    }
    return blocks;
}

} // namespace

QString PhotoAcceptance::refusalOf(QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return QStringLiteral("not a JPEG");
    const QString truncated = QStringLiteral("truncated JPEG (no end marker)");

    // The third byte checked above already belongs to the next marker, so the walk starts on it.
    qsizetype pos = 2;
    qsizetype nonImageBytes = 0;
    qsizetype scanBytes = 0;
    qint64 blocks = 0;
    unsigned char frameMarker = 0;
    int scans = 0;
    for (;;) {
        // A marker: 0xFF, possibly more 0xFF as fill, then its code.
        if (pos >= size)
            return truncated;
        if (data[pos] != 0xFF)
            return QStringLiteral("damaged JPEG (bytes between segments)");
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return truncated;
        const unsigned char marker = data[pos++];
        if (marker == JpegMarkers::kEoi) {
            if (scans == 0)
                return QStringLiteral("JPEG without image data");
            // Here pos is just past the end marker, which makes size - pos the count of trailing
            // bytes below.
            break;
        }
        // Tables pass this check but match no branch further down, so they are stepped over by
        // their length alone.
        if (!JpegMarkers::isStartOfFrame(marker) && !isTable(marker) &&
            !JpegMarkers::isMetadata(marker) && marker != JpegMarkers::kSos)
            return QStringLiteral("damaged JPEG (unexpected marker 0x%1)")
                .arg(marker, 2, 16, QLatin1Char('0'));

        if (size - pos < 2)
            return truncated;
        const qsizetype length = (qsizetype(data[pos]) << 8) | data[pos + 1];
        if (length < 2)
            return QStringLiteral("damaged JPEG (segment length %1)").arg(length);
        // The length includes its own two bytes and pos still points at them, so the two sides
        // cover the same span.
        if (size - pos < length)
            return truncated;
        const unsigned char* payload = data + pos + 2;
        const qsizetype payloadSize = length - 2;
        pos += length;

        if (JpegMarkers::isMetadata(marker)) {
            nonImageBytes += 2 + length;
        } else if (JpegMarkers::isStartOfFrame(marker)) {
            if (frameMarker != 0)
                return QStringLiteral("damaged JPEG (second frame header)");
            if (payloadSize < 6)
                return QStringLiteral("damaged JPEG (short frame header)");
            const int height = (payload[1] << 8) | payload[2];
            const int width = (payload[3] << 8) | payload[4];
            if (width == 0 || height == 0)
                return QStringLiteral("JPEG without a stored size");
            // Both limits apply: 16384x6103 passes with 99,991,552 pixels, while 16384x6104 is
            // refused although neither side is too long.
            if (width > kMaxSide || height > kMaxSide || qint64(width) * height > kMaxPixels)
                return QStringLiteral("%1x%2 pixels, more than %3 a side or %4 megapixels")
                    .arg(width)
                    .arg(height)
                    .arg(kMaxSide)
                    .arg(kMaxPixels / 1'000'000);
            blocks = blockCountOf(payload, payloadSize, width, height);
            if (blocks == 0)
                return QStringLiteral("damaged JPEG (frame header)");
            frameMarker = marker;
        } else if (marker == JpegMarkers::kSos) {
            if (frameMarker == 0)
                return QStringLiteral("damaged JPEG (image data before the frame header)");
            // Counting before the comparison lets scan 100 through and refuses scan 101 before its
            // data is walked.
            if (++scans > kMaxScans)
                return QStringLiteral("JPEG of more than %1 scans").arg(kMaxScans);
            const qsizetype scanStart = pos;
            pos = JpegMarkers::scanEnd(data, size, pos);
            if (pos == size)
                return truncated;
            scanBytes += pos - scanStart;
        }
    }

    // A scan needs an earlier frame header, so frameMarker is set here. For 1600x1200 with halved
    // chroma there are 30000 + 2 * 7500 = 45000 blocks, so fewer than 5625 scan bytes are refused.
    if (isHuffmanCoded(frameMarker) && scanBytes < blocks / 8)
        return QStringLiteral("truncated JPEG (%1 bytes of image data for %2 blocks)")
            .arg(scanBytes)
            .arg(blocks);

    // Bytes after the end marker are never shown but would be uploaded with the photo.
    nonImageBytes += size - pos;
    if (nonImageBytes > kMaxNonImageBytes)
        return QStringLiteral("padded JPEG (%1 bytes besides the image)").arg(nonImageBytes);
    return {};
}
