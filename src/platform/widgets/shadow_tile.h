#pragma once

#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QPoint>

class QPainter;
class QRect;

// The soft shadow of a rounded surface, blurred once and then drawn around a surface of any size
// as a nine-patch. A graphics effect would blur the surface's whole picture again on each of its
// repaints: a dialog showing progress did that on every step, on the window's thread.
class ShadowTile {
public:
    // `blurRadius` as a drop-shadow effect's (how far the shadow fades out), `offset` where the
    // shadow lies relative to the surface, `cornerRadius` the surface's corners.
    ShadowTile(int blurRadius, QPoint offset, QColor color, int cornerRadius);

    // Paints the shadow of a surface at `surface` (in the painter's coordinates), under it.
    void paint(QPainter& painter, const QRect& surface) const;
    // The area `paint()` touches for that surface.
    QRect bounds(const QRect& surface) const;
    int cornerRadius() const { return m_cornerRadius; }

private:
    QPixmap m_tile;
    int m_spread;       // how far the blur reaches past the surface's edge
    QMargins m_borders; // the nine-patch's fixed borders
    QPoint m_offset;
    int m_cornerRadius;
};
