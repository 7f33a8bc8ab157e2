/*
 * Paints a synthetic picture pixel by pixel and can then reduce it to one colour sample per pixel.
 * The constructor lays a 6×4 grid over the area and asks chartAt for the colour at each pixel
 * centre, which hands the point to one of eight painters. Painters of outlined shapes turn a
 * signed distance into an alpha with coverage and blend with over; the colour patches average 16
 * samples instead. Painters depend on their arguments alone, so pixels can be computed in any
 * order. The mosaic step reads only the finished, rounded bytes.
 */
#include "test_chart.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
// 6×4 cells give 24, so each of the 8 kinds appears three times, as variants 0, 1 and 2. Painters
// with tables or branches per variant rely on that range.
constexpr int kColumns = 6;
constexpr int kRows = 4;
constexpr int kKinds = 8;

struct Colour {
    float r, g, b;
};

constexpr Colour kWhite{245, 245, 245};
constexpr Colour kBlack{15, 15, 15};

// Neighbouring patches always differ: their indices differ by 3 or 5 (mod 16).
constexpr std::array<Colour, 16> kPalette{{{220, 30, 30},
                                           {30, 170, 60},
                                           {30, 60, 200},
                                           {240, 220, 40},
                                           {40, 200, 220},
                                           {200, 40, 180},
                                           {250, 140, 20},
                                           {20, 30, 90},
                                           {245, 245, 245},
                                           {15, 15, 15},
                                           {120, 10, 20},
                                           {190, 190, 190},
                                           {0, 120, 120},
                                           {250, 170, 190},
                                           {110, 120, 30},
                                           {90, 40, 140}}};

// How much of a pixel a shape covers, from the signed distance of its centre to the shape's
// outline (negative inside): a one-pixel ramp, as a sharp lens draws an edge.
float coverage(float distance)
{
    // A distance of -0.5 or less gives 1, an outline through the pixel centre gives 0.5, and 0.5
    // or more gives 0.
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

Colour over(Colour under, Colour top, float alpha)
{
    return {under.r + (top.r - under.r) * alpha, under.g + (top.g - under.g) * alpha,
            under.b + (top.b - under.b) * alpha};
}

struct Point {
    float x, y;
};

// Expresses p in axes turned by the angle, so a shape tested upright in the result appears tilted
// by that angle in the picture.
Point rotated(Point p, float degrees)
{
    const float a = degrees * kPi / 180;
    const float c = std::cos(a), s = std::sin(a);
    return {c * p.x + s * p.y, -s * p.x + c * p.y};
}

float boxDistance(Point p, float halfWidth, float halfHeight)
{
    // Both differences are negative inside the box. For half sizes 10 and 5, the point (13, 9)
    // gives 3 and 4, hence distance 5 to the corner; the centre gives -10 and -5, hence -5, the
    // nearest side.
    const float dx = std::abs(p.x) - halfWidth, dy = std::abs(p.y) - halfHeight;
    const float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
    return outside + std::min(std::max(dx, dy), 0.0f);
}

float segmentDistance(Point p, Point a, Point b)
{
    const float vx = b.x - a.x, vy = b.y - a.y;
    // The clamp keeps the nearest point on the segment, which gives strokes round ends. The two
    // end points must differ, or this divides by zero.
    const float t =
        std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    return std::hypot(p.x - a.x - t * vx, p.y - a.y - t * vy);
}

// Unsigned arithmetic wraps by definition, so the same inputs pick the same glyph in every run and
// scores stay comparable.
std::uint32_t hash(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u) * 0x85ebca77u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    return h ^ (h >> 12);
}

// Glyph-like strokes in a 9×13 box: a seven-segment skeleton plus a diagonal, picked by hash.
float glyphDistance(Point p, std::uint32_t shape)
{
    static constexpr std::array<std::array<Point, 2>, 8> kSegments{
        {{{{1.5f, 1.5f}, {7.5f, 1.5f}}},
         {{{1.5f, 6.5f}, {7.5f, 6.5f}}},
         {{{1.5f, 11.5f}, {7.5f, 11.5f}}},
         {{{1.5f, 1.5f}, {1.5f, 6.5f}}},
         {{{7.5f, 1.5f}, {7.5f, 6.5f}}},
         {{{1.5f, 6.5f}, {1.5f, 11.5f}}},
         {{{7.5f, 6.5f}, {7.5f, 11.5f}}},
         {{{1.5f, 11.5f}, {7.5f, 1.5f}}}}};
    // Only the low eight bits select segments. Forcing two of them also means the loop always
    // finds a stroke and never leaves the large start distance.
    shape |= 0x09; // at least a top bar and an upright
    float distance = 1e9f;
    for (std::size_t i = 0; i < kSegments.size(); ++i) {
        if (shape & (1u << i))
            distance = std::min(distance, segmentDistance(p, kSegments[i][0], kSegments[i][1]));
    }
    return distance - 0.8f; // strokes 1.6 px wide, as small print is
}

// Rows of small glyphs over the area: ink on paper.
Colour text(Point p, Colour paper, Colour ink, std::uint32_t seed)
{
    // Glyphs sit on an 11×16 pitch. Strokes with their soft rim end at about 8.8 across and 12.8
    // down, so none reaches a neighbour and testing one glyph per pixel is enough. Rounding with
    // floor keeps the pitch even for negative coordinates.
    const int column = int(std::floor(p.x / 11)), row = int(std::floor(p.y / 16));
    const Point inGlyph{p.x - column * 11.0f, p.y - row * 16.0f};
    const std::uint32_t shape = hash(std::uint32_t(column) + seed, std::uint32_t(row));
    if (shape % 7 == 0)
        return paper; // a space between words
    return over(paper, ink, coverage(glyphDistance(inGlyph, shape >> 3)));
}

Colour star(Point p, float size, int variant)
{
    const float radius = std::hypot(p.x, p.y);
    const float outer = 0.45f * size;
    // Beyond half a pixel outside the rim coverage is zero anyway, so leaving early changes no
    // colour.
    if (radius > outer + 1)
        return kWhite;
    // Sectors narrower than about two pixels would only draw aliasing into the truth.
    if (radius < 30)
        return {128, 128, 128};
    // Sectors of 5 degrees make 72 around the circle. The count is even, so black and white still
    // alternate where atan2 jumps from pi to -pi. At radius 30 a sector is about 2.6 px wide.
    const float step = kPi / 36;
    const float angle = std::atan2(p.y, p.x) + kPi + variant * 0.09f;
    const float sector = angle / step;
    const float fraction = sector - std::floor(sector);
    // Distance from the pixel to the nearer of the sector's two boundary rays. It is negated for
    // dark sectors, so both sides reach 0.5 at the ray and the ramp is continuous across it.
    const float toBoundary = radius * std::sin(std::min(fraction, 1 - fraction) * step);
    const bool dark = (int(std::floor(sector)) & 1) == 0;
    const float alpha = coverage(dark ? -toBoundary : toBoundary) * coverage(radius - outer);
    return over(kWhite, kBlack, alpha);
}

// One black square per quadrant, each at its own tilt. A corner reaches at most 0.16 × 1.414 =
// 0.226 of the shorter side from the centre, less than the 0.25 to the quadrant's border, so only
// the pixel's own quadrant needs testing.
Colour slantedSquares(Point p, float width, float height, int variant)
{
    const bool right = p.x >= width / 2, lower = p.y >= height / 2;
    static constexpr std::array<float, 4> kAngles{2, 15, 30, 45};
    const float angle = kAngles[std::size_t(right + 2 * lower)] + variant * 4.0f;
    const Point centre{(right ? 0.75f : 0.25f) * width, (lower ? 0.75f : 0.25f) * height};
    const float half = 0.16f * std::min(width, height);
    const Point local = rotated({p.x - centre.x, p.y - centre.y}, angle);
    return over(kWhite, kBlack, coverage(boxDistance(local, half, half)));
}

Colour patchAt(Point p, float width, float height, int variant)
{
    static constexpr std::array<float, 3> kAngles{0, 8, 31};
    const Point local =
        rotated({p.x - width / 2, p.y - height / 2}, kAngles[std::size_t(variant % 3)]);
    const float pitch = std::min(width, height) / 4.6f;
    // The offset of 64 keeps indices positive for ordinary cell shapes. It adds 64 × 5 + 64 × 3 =
    // 512 to the palette sum, a multiple of 16, so it does not change the colours.
    const int i = int(std::floor(local.x / pitch)) + 64, j = int(std::floor(local.y / pitch)) + 64;
    return kPalette[std::size_t(i * 5 + j * 3 + variant) % kPalette.size()];
}

// Coloured patches edge to edge: their anti-aliasing is a 4×4 supersample (cheap here).
Colour patches(Point p, float width, float height, int variant)
{
    Colour sum{0, 0, 0};
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            const Colour c =
                patchAt({p.x + (sx - 1.5f) / 4, p.y + (sy - 1.5f) / 4}, width, height, variant);
            sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
    }
    return {sum.r / 16, sum.g / 16, sum.b / 16};
}

// Bands of parallel lines 1 to 3 px wide at one angle each, mostly black, some red and blue.
Colour lines(Point p, float height, int variant)
{
    static constexpr std::array<float, 5> kAngles{0, 10, 45, 80, 90};
    static constexpr std::array<float, 4> kWidths{1, 1.5f, 2, 3};
    static constexpr std::array<Colour, 5> kInks{
        {{15, 15, 15}, {15, 15, 15}, {15, 15, 15}, {200, 20, 30}, {25, 45, 190}}};
    const float bandHeight = height / 5;
    // The last grid row may carry leftover pixel rows below the nominal cell height. The cap puts
    // them in band 4, where the margin test below paints them white.
    const int band = std::min(int(p.y / bandHeight), 4);
    const float inBand = p.y - band * bandHeight;
    if (inBand < 4 || inBand > bandHeight - 4)
        return kWhite;
    const float angle = (kAngles[std::size_t(band)] + variant * 3.0f) * kPi / 180;
    // Distance measured at right angles to the lines, which repeat every 9 px. It goes negative at
    // steep angles, hence the signed line number.
    const float across = -std::sin(angle) * p.x + std::cos(angle) * inBand;
    const int line = int(std::lround(across / 9));
    const std::size_t kind = std::size_t(line + 1024);
    const float distance = std::abs(across - line * 9.0f) - kWidths[kind % 4] / 2;
    return over(kWhite, kInks[kind % 5], coverage(distance));
}

Colour glyphs(Point p, int cell)
{
    struct Scheme {
        Colour paper, ink;
    };
    static constexpr std::array<Scheme, 4> kSchemes{{{kWhite, kBlack},
                                                     {{20, 30, 90}, kWhite},
                                                     {kWhite, {200, 20, 30}},
                                                     {{240, 220, 40}, kBlack}}};
    // 48 px is exactly three text rows of 16, so the paper colour changes between rows and never
    // through a glyph.
    const Scheme& scheme = kSchemes[std::size_t(int(p.y / 48)) % kSchemes.size()];
    return text(p, scheme.paper, scheme.ink, std::uint32_t(cell) * 977u);
}

// Variant 1 has a grey ramp above a red-to-blue ramp, variant 2 a warm glow fading from the
// centre, and variant 0 falls through to the hue sweep.
Colour gradient(Point p, float width, float height, int variant)
{
    const float u = p.x / width, v = p.y / height;
    if (variant == 1) {
        const float grey = 255 * u;
        return v < 0.5f ? Colour{grey, grey, grey} : Colour{255 * (1 - u), 60, 255 * u};
    }
    if (variant == 2) {
        const float falloff = std::exp(-4 * ((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)));
        return {230 * falloff + 10, 200 * falloff + 20, 150 * falloff + 30};
    }
    // Hue around the circle across, brightness down.
    const float hue = 6 * u;
    const float brightness = 240 - 200 * v;
    // The offsets place each channel's peak a third of the way apart: red is full at u = 0, green
    // at 1/3, blue at 2/3. The added 10 keeps channels above zero, and the top row peaks near 250,
    // so nothing clips.
    auto channel = [&](float offset) {
        const float h = std::fmod(hue + offset, 6.0f);
        return brightness * std::clamp(std::abs(h - 3) - 1, 0.0f, 1.0f) + 10;
    };
    return {channel(0), channel(4), channel(2)};
}

// Discs of colour over a white half and a black half: curved edges on both.
Colour discs(Point p, float width, float height, int variant)
{
    // The halves meet on a pixel boundary: the sharpest edge a sensor can see.
    Colour colour = p.x < std::floor(width / 2) ? kWhite : kBlack;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            // The upper row of discs shifts left and the lower one right by a tenth of the width.
            // The middle disc is centred on the black/white border. Where discs overlap, the later
            // one lies on top.
            const Point centre{(i + 0.5f + 0.3f * (j - 1)) * width / 3, (j + 0.5f) * height / 3};
            const float radius = (0.1f + 0.05f * ((i + j + variant) % 3)) * std::min(width, height);
            const float distance = std::hypot(p.x - centre.x, p.y - centre.y) - radius;
            colour = over(colour, kPalette[std::size_t(3 * j + i + 2 * variant) % kPalette.size()],
                          coverage(distance));
        }
    }
    return colour;
}

// What a shop photographs: a dark bottle on white with a red label and white print, lit from
// one side.
Colour product(Point p, float width, float height, int variant)
{
    const Point local = rotated({p.x - width / 2, p.y - height / 2}, 3.0f + 10.0f * float(variant));
    const float halfWidth = 0.22f * width, halfHeight = 0.42f * height;
    // Shrinking the box by 20 and then subtracting 20 from the distance rounds the corners with a
    // 20 px radius while the outer size stays the same.
    const float body = boxDistance(local, halfWidth - 20, halfHeight - 20) - 20;
    const float shine = std::exp(-std::pow((local.x + 0.4f * halfWidth) / (0.15f * halfWidth), 2));
    Colour colour = over({40, 40, 45}, {200, 200, 205}, 0.7f * shine);
    // A one-pixel seam between cap and body.
    colour = over(colour, kWhite, coverage(std::abs(local.y + 0.7f * halfHeight) - 0.5f));
    const float label =
        boxDistance({local.x, local.y - 0.1f * halfHeight}, 0.8f * halfWidth, 0.35f * halfHeight);
    // The text is worked out only near the label. Print starts 6 px inside, leaving a plain red
    // rim, and coverage is already zero well before a distance of 1.
    if (label < 1) {
        const Colour print = text({local.x + 1000, local.y + 1000}, {200, 20, 30}, kWhite, 7);
        colour = over(colour, label < -6 ? print : Colour{200, 20, 30}, coverage(label));
    }
    // Blending onto white comes last, so the body's outline also clips the shine, seam and label.
    return over(kWhite, colour, coverage(body));
}

// Cell 13, for example, has remainder 5 and quotient 1, so it shows the gradient in variant 1.
Colour chartAt(Point p, int cell, float width, float height)
{
    const int variant = cell / kKinds;
    switch (cell % kKinds) {
    case 0:
        return star({p.x - width / 2, p.y - height / 2}, std::min(width, height), variant);
    case 1:
        return slantedSquares(p, width, height, variant);
    case 2:
        return patches(p, width, height, variant);
    case 3:
        return lines(p, height, variant);
    case 4:
        return glyphs(p, cell);
    case 5:
        return gradient(p, width, height, variant);
    case 6:
        return discs(p, width, height, variant);
    default:
        return product(p, width, height, variant);
    }
}

} // namespace

TestChart::TestChart(int width, int height)
    : m_width(width), m_height(height), m_rgb(std::size_t(width) * std::size_t(height) * 3)
{
    // Integer division, so width must be at least 6 and height at least 4 or the divisions below
    // fail. Leftover pixels join the last column or row: at width 100 cells are 16 wide, and x =
    // 99 gives 6, capped to 5.
    const int cellWidth = width / kColumns, cellHeight = height / kRows;
    for (int y = 0; y < height; ++y) {
        const int row = std::min(y / cellHeight, kRows - 1);
        for (int x = 0; x < width; ++x) {
            const int column = std::min(x / cellWidth, kColumns - 1);
            // Pixel centres, in the cell's own coordinates.
            const Point p{x - column * cellWidth + 0.5f, y - row * cellHeight + 0.5f};
            const Colour c =
                chartAt(p, row * kColumns + column, float(cellWidth), float(cellHeight));
            std::uint8_t* out = &m_rgb[(std::size_t(y) * width + x) * 3];
            // Clamping comes before rounding because a value outside 0 to 255 would wrap in the
            // byte.
            out[0] = std::uint8_t(std::lround(std::clamp(c.r, 0.0f, 255.0f)));
            out[1] = std::uint8_t(std::lround(std::clamp(c.g, 0.0f, 255.0f)));
            out[2] = std::uint8_t(std::lround(std::clamp(c.b, 0.0f, 255.0f)));
        }
    }
}

// Copies one of the three channels per pixel without noise or filtering, so any later difference
// from the chart comes from the conversion. Formats other than the three tested below use the
// red-first tile.
std::vector<std::uint8_t> TestChart::mosaic(FrameFormat bayer) const
{
    // Colour of each site of the 2×2 tile, row by row, as GenICam names the patterns.
    std::array<int, 4> tile{0, 1, 1, 2};
    if (bayer == FrameFormat::BayerGR8)
        tile = {1, 0, 2, 1};
    else if (bayer == FrameFormat::BayerGB8)
        tile = {1, 2, 0, 1};
    else if (bayer == FrameFormat::BayerBG8)
        tile = {2, 1, 1, 0};
    std::vector<std::uint8_t> raw(std::size_t(m_width) * std::size_t(m_height));
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const std::size_t i = std::size_t(y) * m_width + x;
            // With BayerGR8, the pixel x = 0, y = 1 has tile index 2, which holds channel 2, so
            // its blue value is taken.
            raw[i] = m_rgb[3 * i + std::size_t(tile[std::size_t((y & 1) * 2 + (x & 1))])];
        }
    }
    return raw;
}
