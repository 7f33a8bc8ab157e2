/*
 * Finds the end of a scan's compressed data by jumping from one 0xFF to the next.
 */
#include "media/jpeg_markers.h"

#include <cstring>

qsizetype JpegMarkers::scanEnd(const unsigned char* data, qsizetype size, qsizetype pos)
{
    for (;;) {
        const void* found = std::memchr(data + pos, 0xFF, size_t(size - pos));
        if (!found)
            return size;
        pos = static_cast<const unsigned char*>(found) - data;
        if (pos + 1 >= size)
            return size;
        const unsigned char next = data[pos + 1];
        // Fill advances by one byte only, because the second 0xFF may begin the marker: FF FF D9
        // ends at index 1.
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
            pos += 2;
        else if (next == 0xFF)
            pos += 1;
        else
            return pos;
    }
}
