#pragma once

#include <QtGlobal>

// What the JPEG readers of this folder share about the file's markers.
namespace JpegMarkers {

inline constexpr unsigned char kSos = 0xDA;
inline constexpr unsigned char kEoi = 0xD9;

// A frame header (SOF0 to SOF15; 0xC4, 0xC8 and 0xCC in that range are other markers).
constexpr bool isStartOfFrame(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Segments that carry no part of the picture: application data (EXIF, ICC, XMP) and comments.
constexpr bool isMetadata(unsigned char marker)
{
    return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// Where a scan's compressed data that starts at `pos` ends: at the first marker that is neither
// an escaped 0xFF (0xFF 0x00), a restart marker (0xFF 0xD0-0xD7) nor fill before a marker
// (0xFF 0xFF); `size` when the data ends first.
qsizetype scanEnd(const unsigned char* data, qsizetype size, qsizetype pos);

} // namespace JpegMarkers
