#include "screens/camera_file_upload/capture_area.h"

#include "platform/theme/material_icons.h"
#include "platform/theme/material_theme.h"

#include <QFocusEvent>
#include <QPainter>

namespace {

constexpr qreal kRadius = 20;
constexpr int kCaptionPixelSize = 30;
constexpr int kIconPixelSize = 50;
constexpr int kPadding = 16;
constexpr int kIconGap = 12;
const QColor kFill(0xee, 0xee, 0xee);

} // namespace

CaptureArea::CaptureArea(QWidget* parent) : QAbstractButton(parent)
{
    setText(caption());
    setAccessibleName(caption());
    setFont(MaterialTheme::textFont(kCaptionPixelSize, QFont::Bold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void CaptureArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(m_keyboardFocus && hasFocus() ? QPen(MaterialTheme::primary(), 2)
                                                 : QPen(Qt::NoPen));
    painter.setBrush(kFill);
    painter.drawRoundedRect(shape, kRadius, kRadius);

    // The caption wraps to the panel's width; caption and icon are centred as one block.
    const QRect textArea = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    const QRect captionRect = fontMetrics().boundingRect(textArea, flags, text());
    const QFont iconFont = MaterialTheme::iconFont(kIconPixelSize);
    const int blockHeight = captionRect.height() + kIconGap + kIconPixelSize;
    const int top = qMax(textArea.top(), textArea.center().y() - blockHeight / 2);

    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(QRect(textArea.left(), top, textArea.width(), captionRect.height()), flags,
                     text());
    painter.setFont(iconFont);
    painter.setPen(MaterialTheme::primary());
    painter.drawText(QRect(textArea.left(), top + captionRect.height() + kIconGap, textArea.width(),
                           kIconPixelSize),
                     Qt::AlignCenter, QString(MaterialIcons::addAPhoto));
}

void CaptureArea::focusInEvent(QFocusEvent* event)
{
    // Only keyboard focus is drawn; a click leaves the look unchanged.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void CaptureArea::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}
