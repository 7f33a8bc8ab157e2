#include "platform/widgets/shadow_tile.h"

#include <QPainter>
#include <QPainterPath>
#include <qdrawutil.h>

#include <algorithm>
#include <vector>

namespace {

// One pass of a box blur over the alpha bytes along rows (`horizontal`) or columns. Three
// passes come close to a Gaussian.
void boxBlur(QImage& alpha, int radius, bool horizontal)
{
    const int width = alpha.width();
    const int height = alpha.height();
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    const int window = 2 * radius + 1;
    std::vector<uchar> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> uchar& {
            return horizontal ? alpha.scanLine(line)[i] : alpha.scanLine(i)[line];
        };
        for (int i = 0; i < length; ++i)
            source[static_cast<size_t>(i)] = at(i);
        auto value = [&](int i) {
            return i < 0 || i >= length ? 0 : int(source[static_cast<size_t>(i)]);
        };
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += value(i);
        for (int i = 0; i < length; ++i) {
            at(i) = static_cast<uchar>((sum + window / 2) / window);
            sum += value(i + radius + 1) - value(i - radius);
        }
    }
}

} // namespace

ShadowTile::ShadowTile(int blurRadius, QPoint offset, QColor color, int cornerRadius)
    : m_offset(offset), m_cornerRadius(cornerRadius)
{
    // Three box passes of this radius fade out about as a drop-shadow effect's blur of
    // `blurRadius` does (measured against it).
    const int box = std::max(1, blurRadius / 4);
    m_spread = 3 * box;
    // The borders hold the whole fade, outside the surface's edge and inside it, so the middle
    // is the shadow at full strength however large the surface is.
    const int border = 2 * m_spread + cornerRadius + 1;
    m_borders = QMargins(border, border, border, border);
    const int side = 2 * border + 1;

    QImage alpha(side, side, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 255));
        const QRectF surface(m_spread, m_spread, side - 2 * m_spread, side - 2 * m_spread);
        painter.drawRoundedRect(surface, cornerRadius, cornerRadius);
    }
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, box, true);
        boxBlur(alpha, box, false);
    }

    QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    {
        QPainter painter(&tile);
        painter.drawImage(0, 0, alpha);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tile.rect(), color);
    }
    m_tile = QPixmap::fromImage(std::move(tile));
}

QRect ShadowTile::bounds(const QRect& surface) const
{
    return surface.translated(m_offset).adjusted(-m_spread, -m_spread, m_spread, m_spread);
}

void ShadowTile::paint(QPainter& painter, const QRect& surface) const
{
    // The tile's middle is the shadow at full strength; it stretches under the surface.
    qDrawBorderPixmap(&painter, bounds(surface), m_borders, m_tile);
}
