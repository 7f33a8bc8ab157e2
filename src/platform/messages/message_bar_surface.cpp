#include "platform/messages/message_bar_surface.h"

#include "platform/widgets/cast_shadow.h"

#include <QPainter>

namespace {

constexpr int kFloatingRadius = 4;

} // namespace

MessageBarSurface::MessageBarSurface(QWidget* parent) : QWidget(parent) {}

void MessageBarSurface::setFloating(bool floating)
{
    m_floating = floating;
    // Only a floating bar is lifted off the page, by a shadow painted beside it: a graphics effect
    // would blur the bar's whole picture again on each of its repaints.
    if (floating && !m_shadow && parentWidget()) {
        if (!m_shadowTile)
            m_shadowTile.emplace(18, QPoint(0, 3), QColor(0, 0, 0, 100), kFloatingRadius);
        m_shadow = new CastShadow(this, *m_shadowTile);
        m_shadow->stackUnder(this);
    } else if (!floating) {
        delete m_shadow.data();
    }
    update();
}

void MessageBarSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x32, 0x32, 0x32));
    const qreal radius = m_floating ? kFloatingRadius : 0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}
