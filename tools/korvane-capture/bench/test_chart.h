#pragma once

#include "frame_format.h"

#include <cstdint>
#include <vector>

// A product-like test chart in 8-bit RGB, the truth a demosaic is measured against: sharp
// black/white and coloured edges at many angles, a star whose sectors shrink towards its
// centre, thin lines, small text-like strokes, curved edges and smooth gradients. Edges are
// anti-aliased over about one pixel, as a sharp lens draws them.
class TestChart {
public:
    TestChart(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // Interleaved R, G, B rows without padding.
    const std::vector<std::uint8_t>& rgb() const { return m_rgb; }

    // What a sensor with that colour filter array sees of the chart: one sample per pixel.
    std::vector<std::uint8_t> mosaic(FrameFormat bayer) const;

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_rgb;
};
