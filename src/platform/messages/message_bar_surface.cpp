#include "platform/messages/message_bar_surface.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

MessageBarSurface::MessageBarSurface(QWidget* parent) : QWidget(parent) {}

void MessageBarSurface::setFloating(bool floating)
{
    m_floating = floating;
    // Only a floating bar is lifted off the page.
    if (floating) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 100));
        setGraphicsEffect(shadow);
    } else {
        setGraphicsEffect(nullptr);
    }
    update();
}

void MessageBarSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x32, 0x32, 0x32));
    const qreal radius = m_floating ? 4 : 0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}
