/*
 * Draws a clickable panel whose caption and icon are laid out by hand as one centred block.
 * captionFont picks the text size, iconRect derives the icon's place from it, and painting and the
 * spinner both use that result, so they stay aligned. Nothing is cached: the layout is computed
 * again from the current size on each paint, resize and change of the busy state.
 */
#include "screens/camera_file_upload/capture_area.h"

#include "platform/theme/material_icons.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/circular_progress_indicator.h"
#include "platform/widgets/focus_ring.h"

#include <QPainter>

namespace {

constexpr qreal kAreaRadius = 20;
constexpr int kCaptionPixelSize = 30;
constexpr int kIconPixelSize = 50;
constexpr int kPadding = 16;
constexpr int kIconGap = 12;
constexpr int kSmallestCaptionPixelSize = 8;
const QColor kFill(0xee, 0xee, 0xee);

} // namespace

CaptureArea::CaptureArea(QWidget* parent) : QAbstractButton(parent)
{
    setText(caption());
    setAccessibleName(caption());
    setFont(MaterialTheme::textFont(kCaptionPixelSize, QFont::Bold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The outline is a function so that it reads the size at the time of the call, not the one at
    // construction.
    FocusRing::attach(this, [this] { return FocusRing::Outline{QRectF(rect()), kAreaRadius}; });
}

QRect CaptureArea::captionArea() const
{
    return rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
}

QFont CaptureArea::captionFont() const
{
    // A narrow window leaves "Fotografieren" wider than the panel: the caption then shrinks
    // rather than losing letters.
    QFont fitted = font();
    const QRect area = captionArea();
    // Height left for the caption: a panel 490 px high has 458 inside the padding, minus 12 for
    // the gap and 50 for the icon leaves 396.
    const int room = area.height() - kIconGap - kIconPixelSize;
    for (int pixelSize = kCaptionPixelSize; pixelSize > kSmallestCaptionPixelSize; --pixelSize) {
        fitted.setPixelSize(pixelSize);
        // Wrapping breaks only between words, so the measured width exceeds the area when a single
        // word is too wide. Sizes run from 30 down to 9, and 9 stays if none fits.
        const QRect needed = QFontMetrics(fitted, this).boundingRect(area, captionFlags, text());
        if (needed.width() <= area.width() && needed.height() <= room)
            break;
    }
    return fitted;
}

void CaptureArea::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // The spinner is created at the first capture and afterwards only shown or hidden.
    if (busy && !m_spinner) {
        m_spinner = CircularProgressIndicator::busyOverlay(this, kIconPixelSize);
    }
    if (m_spinner) {
        m_spinner->move(iconRect(captionFont()).center() -
                        QPoint(kIconPixelSize / 2, kIconPixelSize / 2));
        m_spinner->setVisible(busy);
    }
    setAccessibleDescription(busy ? QStringLiteral("Foto wird aufgenommen") : QString());
    // paintEvent leaves the icon out while busy, so the panel must be repainted when the state
    // changes either way.
    update();
}

QRect CaptureArea::iconRect(const QFont& captionFont) const
{
    // The caption wraps to the panel's width; caption and icon are centred as one block.
    const QRect textArea = captionArea();
    const QRect captionRect =
        QFontMetrics(captionFont, this).boundingRect(textArea, captionFlags, text());
    const int blockHeight = captionRect.height() + kIconGap + kIconPixelSize;
    // With a 490 px panel the centre is at 244; a caption 70 px high makes a block of 132, so it
    // starts at 178 and the icon at 260. A block taller than the area starts at its top edge,
    // keeping the caption's first line visible.
    const int top = qMax(textArea.top(), textArea.center().y() - blockHeight / 2);
    return QRect(textArea.left(), top + captionRect.height() + kIconGap, textArea.width(),
                 kIconPixelSize);
}

void CaptureArea::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // A new size can change the caption's font and wrapping, and with them the icon's place, so a
    // spinner that exists must follow.
    if (m_spinner)
        m_spinner->move(iconRect(captionFont()).center() -
                        QPoint(kIconPixelSize / 2, kIconPixelSize / 2));
}

void CaptureArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFill);
    painter.drawRoundedRect(QRectF(rect()), kAreaRadius, kAreaRadius);

    const QFont captionFont = this->captionFont();
    const QRect icon = iconRect(captionFont);
    const QRect textArea = captionArea();
    // Works back from the icon to the top of the caption, undoing the sum in iconRect: 260 - 12 -
    // 70 = 178. Both must use the same font and gap, or the text would drift from the icon.
    const int captionTop =
        icon.top() - kIconGap -
        QFontMetrics(captionFont, this).boundingRect(textArea, captionFlags, text()).height();

    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(captionFont);
    painter.drawText(QRect(textArea.left(), captionTop, textArea.width(), icon.top() - captionTop),
                     captionFlags, text());
    if (m_busy)
        return; // the spinner stands where the icon was
    painter.setFont(MaterialTheme::iconFont(kIconPixelSize));
    painter.setPen(MaterialTheme::primary());
    painter.drawText(icon, Qt::AlignCenter, QString(MaterialIcons::addAPhoto));
}
