#pragma once

#include "test_chart.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How far a demosaiced frame is from the chart it was mosaiced from.
struct DemosaicQuality {
    double psnr = 0;     // dB over every channel of every pixel
    double mae = 0;      // mean absolute error per channel, in 8-bit steps
    double edgePsnr = 0; // the same over pixels near the chart's strong edges only
    double edgeMae = 0;
    int edgeP99 = 0;   // 99th percentile of a pixel's worst channel error, edge pixels only
    double fringe = 0; // mean chroma (max - min channel) on edges where the chart is grey
    // Zipper: how much the error flips sign from pixel to pixel along an edge (a ±a
    // alternation scores a). Taken along the axis that crosses the edge least, so the smooth
    // error of a soft edge does not count.
    double zipper = 0;
};

// Scores demosaiced frames against one chart. Edges: pixels within one of a strong step in
// the chart (zipper and colour fringes live there, and a shop photo's outlines are made of
// them); fringe: those of the edge pixels whose 5×5 neighbourhood in the chart is grey, so any
// colour there is false colour. The outermost two rows and columns are left out: at the frame's
// border each conversion can only guess.
class ChartScorer {
public:
    explicit ChartScorer(const TestChart& chart);

    // pixels: interleaved RGB (or BGR), the chart's size, rows without padding. rowShift:
    // compare the chart's row y with the frame's row y + rowShift (for a conversion known to
    // move the picture; rows that fall off are left out).
    DemosaicQuality score(const std::uint8_t* pixels, bool bgr = false, int rowShift = 0) const;
    std::size_t edgePixels() const { return m_edgeCount; }
    std::size_t greyEdgePixels() const { return m_greyEdgeCount; }

private:
    enum Mask : std::uint8_t { Edge = 1, GreyEdge = 2 };

    const TestChart& m_chart;
    std::vector<std::uint8_t> m_mask;
    std::size_t m_edgeCount = 0;
    std::size_t m_greyEdgeCount = 0;
};
