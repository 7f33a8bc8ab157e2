#include "reference_panel.h"

#include <QPainter>

ReferencePanel::ReferencePanel(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Reference"));
}

void ReferencePanel::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void ReferencePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xee, 0xee, 0xee));
    if (m_image.isNull())
        return;
    // The image is in device pixels already: one of them per pixel of the window.
    QRectF target(QPointF(0, 0), QSizeF(m_image.size()) / devicePixelRatioF());
    target.moveCenter(QRectF(rect()).center());
    painter.drawImage(target, m_image);
}
