#pragma once

#include "frame_format.h"

#include <cstddef>
#include <cstdint>

// One frame as the camera delivered it, borrowed from the camera's buffer for as long as the
// conversion needs it.
struct RawFrame {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int width = 0;
    int height = 0;
    FrameFormat format = FrameFormat::Mono8;

    // Rows are packed; a frame shorter than its geometry says is refused before conversion.
    std::size_t expectedSize() const
    {
        return std::size_t(width) * std::size_t(height) *
               std::size_t(FrameFormats::bytesPerPixel(format));
    }
};
