/*
 * Measures how far a converted RGB or BGR frame is from the chart it was made from. Construction
 * marks the chart's strong edges once in a per-pixel mask, with a second flag for edges that have
 * no colour nearby. Each score call then walks the frame once, sums errors over the whole inner
 * area and over the masked pixels, and turns the sums into averages and decibels. Scoring changes
 * no member, so one scorer can serve many conversions of the same chart.
 */
#include "chart_scorer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// Must stay at least 1: the zipper measure reads the neighbours on all four sides without a bounds
// check.
constexpr int kBorder = 2;
// A step of a quarter of the range across two pixels in any channel.
constexpr int kStrongStep = 64;

// Spreads set pixels of a 0/1 map by `radius` in x and y (a square neighbourhood).
std::vector<std::uint8_t> spread(const std::vector<std::uint8_t>& map, int width, int height,
                                 int radius)
{
    // Rows first, then columns over that result: together they cover the full square while
    // visiting 2 * (2 * radius + 1) cells per pixel instead of the square of that width.
    std::vector<std::uint8_t> across(map.size()), out(map.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t any = 0;
            for (int i = std::max(0, x - radius); i <= std::min(width - 1, x + radius); ++i)
                any |= map[std::size_t(y) * width + i];
            across[std::size_t(y) * width + x] = any;
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t any = 0;
            for (int j = std::max(0, y - radius); j <= std::min(height - 1, y + radius); ++j)
                any |= across[std::size_t(j) * width + x];
            out[std::size_t(y) * width + x] = any;
        }
    }
    return out;
}

// An exact match would divide by zero, so it reports 99; no samples gives 0. A mean squared error
// of 1 gives about 48.1 dB.
double psnrOf(double squaredError, std::size_t samples)
{
    if (samples == 0)
        return 0;
    const double mse = squaredError / double(samples);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

ChartScorer::ChartScorer(const TestChart& chart) : m_chart(chart)
{
    const int width = chart.width(), height = chart.height();
    const std::uint8_t* rgb = chart.rgb().data();
    auto at = [&](int x, int y, int c) {
        return int(rgb[(std::size_t(y) * width + x) * 3 + std::size_t(c)]);
    };
    std::vector<std::uint8_t> strong(std::size_t(width) * height), coloured(strong.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            const int r = at(x, y, 0), g = at(x, y, 1), b = at(x, y, 2);
            // Set before border pixels are skipped, so colour on the frame's rim still counts as
            // near colour. A channel spread of up to 2 levels passes as grey.
            coloured[i] = std::max({r, g, b}) - std::min({r, g, b}) > 2;
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
                continue;
            for (int c = 0; c < 3 && !strong[i]; ++c) {
                // A step from 100 to 164 between x = 10 and 11 marks both pixels; the spread by 1
                // below widens that to 9 to 12.
                strong[i] = std::abs(at(x + 1, y, c) - at(x - 1, y, c)) >= kStrongStep ||
                            std::abs(at(x, y + 1, c) - at(x, y - 1, c)) >= kStrongStep;
            }
        }
    }
    const std::vector<std::uint8_t> edge = spread(strong, width, height, 1);
    // Grey edges need a 5x5 neighbourhood free of colour, so chart colour next to an edge is not
    // counted as fringe.
    const std::vector<std::uint8_t> nearColour = spread(coloured, width, height, 2);
    m_mask.assign(strong.size(), 0);
    for (int y = kBorder; y < height - kBorder; ++y) {
        for (int x = kBorder; x < width - kBorder; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            if (!edge[i])
                continue;
            m_mask[i] = Edge | (nearColour[i] ? 0 : GreyEdge);
            ++m_edgeCount;
            m_greyEdgeCount += nearColour[i] ? 0 : 1;
        }
    }
}

// Expects tightly packed 3-byte pixels at the chart's size. Chart row y is compared with output
// row y + rowShift.
DemosaicQuality ChartScorer::score(const std::uint8_t* pixels, bool bgr, int rowShift) const
{
    const int width = m_chart.width(), height = m_chart.height();
    const std::uint8_t* truth = m_chart.rgb().data();
    double squared = 0, absolute = 0, edgeSquared = 0, edgeAbsolute = 0, chroma = 0, zipper = 0;
    auto error = [&](int x, int y, int c) {
        const std::size_t i = std::size_t(y) * width + x;
        const std::size_t o = (std::size_t(y + rowShift) * width + x) * 3;
        return int(pixels[o + std::size_t(bgr ? 2 - c : c)]) - int(truth[3 * i + std::size_t(c)]);
    };
    std::size_t samples = 0, edges = 0, greyEdges = 0;
    std::array<std::size_t, 256> worst{};
    // Keeps both y and y + rowShift inside the border. With rowShift -2, chart rows start at 4 and
    // read output rows from 2.
    const int firstRow = std::max(kBorder, kBorder - rowShift);
    const int endRow = std::min(height - kBorder, height - kBorder - rowShift);
    for (int y = firstRow; y < endRow; ++y) {
        for (int x = kBorder; x < width - kBorder; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            const std::uint8_t* p = pixels + 3 * (std::size_t(y + rowShift) * width + x);
            const std::array<int, 3> out{p[bgr ? 2 : 0], p[1], p[bgr ? 0 : 2]};
            int pixelSquared = 0, pixelAbsolute = 0, pixelWorst = 0;
            for (int c = 0; c < 3; ++c) {
                const int e = std::abs(out[std::size_t(c)] - int(truth[3 * i + std::size_t(c)]));
                pixelSquared += e * e;
                pixelAbsolute += e;
                pixelWorst = std::max(pixelWorst, e);
            }
            squared += pixelSquared;
            absolute += pixelAbsolute;
            samples += 3;
            if (m_mask[i] & Edge) {
                edgeSquared += pixelSquared;
                edgeAbsolute += pixelAbsolute;
                ++worst[std::size_t(pixelWorst)];
                ++edges;
                int across = 0, down = 0;
                for (int c = 0; c < 3; ++c) {
                    // The error keeps its sign here: second differences cancel where it is
                    // constant or changes evenly, and add up where it alternates.
                    const int e = 2 * error(x, y, c);
                    across += std::abs(e - error(x - 1, y, c) - error(x + 1, y, c));
                    down += std::abs(e - error(x, y - 1, c) - error(x, y + 1, c));
                }
                // Taking the smaller direction gives 0 for an error that is constant along a
                // straight edge. Twelve is 3 channels times 4, so an error alternating between +10
                // and -10 both ways scores 10.
                zipper += std::min(across, down) / 12.0;
            }
            if (m_mask[i] & GreyEdge) {
                ++greyEdges;
                // The chart is grey here to within 2 levels, so the output's channel spread is
                // almost wholly false colour.
                chroma += std::max({out[0], out[1], out[2]}) - std::min({out[0], out[1], out[2]});
            }
        }
    }
    DemosaicQuality quality;
    quality.psnr = psnrOf(squared, samples);
    quality.mae = samples ? absolute / double(samples) : 0;
    quality.edgePsnr = psnrOf(edgeSquared, 3 * edges);
    quality.edgeMae = edges ? edgeAbsolute / double(3 * edges) : 0;
    // Finds the smallest error level that covers 99% of edge pixels, each counted by its worst
    // channel: with 150 edge pixels, the level where the running count reaches 149. Without edges
    // it stops at 0.
    std::size_t seen = 0;
    for (std::size_t e = 0; e < worst.size(); ++e) {
        seen += worst[e];
        if (double(seen) >= 0.99 * double(edges)) {
            quality.edgeP99 = int(e);
            break;
        }
    }
    quality.zipper = edges ? zipper / double(edges) : 0;
    quality.fringe = greyEdges ? chroma / double(greyEdges) : 0;
    return quality;
}
