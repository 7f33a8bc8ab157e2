#pragma once

#include <QtGlobal>

// Where a JPEG scan's compressed data that starts at `pos` ends: at the first marker that is
// neither an escaped 0xFF (0xFF 0x00), a restart marker (0xFF 0xD0-0xD7) nor fill before a
// marker (0xFF 0xFF); `size` when the data ends first.
qsizetype jpegScanEnd(const unsigned char* data, qsizetype size, qsizetype pos);
