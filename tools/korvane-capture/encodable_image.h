#pragma once

#include <cstdint>

// Pixels ready for the JPEG encoder: 8-bit grey or interleaved 8-bit colour, borrowed from the
// camera's buffer or the converter's.
struct EncodableImage {
    enum class Layout { Gray, Rgb, Bgr };

    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    Layout layout = Layout::Gray;

    int bytesPerPixel() const { return layout == Layout::Gray ? 1 : 3; }
};
