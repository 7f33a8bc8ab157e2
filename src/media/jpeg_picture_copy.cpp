#include "media/jpeg_picture_copy.h"

#include "media/jpeg_markers.h"

#include <cstring>

namespace {

// The sequential DCT processes: Huffman and arithmetic coded, with and without hierarchy. Their
// scans always cover coefficients 0..63 at full precision (progressive scans cover parts, and a
// lossless scan's fields mean something else).
bool isSequentialDctFrame(unsigned char marker)
{
    return marker == 0xC0 || marker == 0xC1 || marker == 0xC5 || marker == 0xC9 || marker == 0xCD;
}

} // namespace

QByteArray JpegPictureCopy::of(QByteArrayView jpeg)
{
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    const qsizetype size = jpeg.size();
    QByteArray copy;
    copy.reserve(size);
    copy.append("\xFF\xD8", 2);
    bool sequentialDct = false;
    qsizetype pos = 2;
    while (pos < size && data[pos] == 0xFF) {
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos + 3 > size)
            break;
        const unsigned char marker = data[pos++];
        if (marker == JpegMarkers::kEoi)
            break;
        const qsizetype length = (qsizetype(data[pos]) << 8) | data[pos + 1];
        if (length < 2 || size - pos < length)
            break;
        const qsizetype segment = pos;
        pos += length;
        if (JpegMarkers::isMetadata(marker))
            continue;
        if (JpegMarkers::isStartOfFrame(marker))
            sequentialDct = isSequentialDctFrame(marker);
        copy.append(char(0xFF)).append(char(marker));
        copy.append(reinterpret_cast<const char*>(data + segment), length);
        if (marker != JpegMarkers::kSos)
            continue;
        // Spectral selection 0..63 and no successive approximation: what libjpeg reads anyway
        // after warning about other values in a sequential scan.
        if (sequentialDct && length >= 6)
            copy.replace(copy.size() - 3, 3, QByteArray("\x00\x3F\x00", 3));
        const qsizetype end = JpegMarkers::scanEnd(data, size, pos);
        copy.append(reinterpret_cast<const char*>(data + pos), end - pos);
        pos = end;
    }
    copy.append("\xFF\xD9", 2);
    return copy;
}
