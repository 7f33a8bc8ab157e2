#pragma once

#include "encodable_image.h"
#include "raw_frame.h"

#include <cstdint>
#include <vector>

// Turns a camera frame into pixels the JPEG encoder takes: 8-bit grey and RGB/BGR pass through
// untouched, Mono16 is cut to its high byte, Bayer mosaics are demosaiced edge-aware (OpenCV's:
// less zipper on a product's outlines than bilinear, and faster than our own bilinear was; see
// korvane-capture-bench). Keeps its buffer between frames: allocating and first touching a
// 72 MB buffer per photo costs more than the demosaic.
class FrameConverter {
public:
    // The result borrows from frame or from this converter until the next call. Throws
    // CaptureError for a frame shorter than its geometry, a Bayer frame under 3×3, or a failed
    // demosaic.
    EncodableImage convert(const RawFrame& frame);

private:
    EncodableImage demosaic(const RawFrame& frame);
    EncodableImage narrowMono16(const RawFrame& frame);
    std::uint8_t* buffer(std::size_t size);

    std::vector<std::uint8_t> m_buffer;
};
