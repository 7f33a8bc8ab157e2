/*
 * Paints one font glyph as a button with a round highlight. highlightCircle() supplies both the
 * painted overlay and the outline handed to FocusRing, which keeps the two concentric. For the
 * keyboard, event() first claims the activation keys from shortcuts, and the key press that
 * follows does the click.
 */
#include "platform/widgets/icon_button.h"

#include "platform/theme/material_theme.h"
#include "platform/widgets/button_keys.h"
#include "platform/widgets/focus_ring.h"

#include <QKeyEvent>
#include <QPainter>

IconButton::IconButton(QChar glyph, int pixelSize, QWidget* parent)
    : QAbstractButton(parent), m_glyph(glyph), m_pixelSize(pixelSize)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a mouse click does not take the focus from another widget.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Passed as a function, so the ring reads the current circle again whenever the button is
    // resized.
    FocusRing::attach(this, [this] {
        const QRectF circle = highlightCircle();
        return FocusRing::Outline{circle, circle.width() / 2};
    });
}

bool IconButton::event(QEvent* event)
{
    return ButtonKeys::claimShortcutOverride(this, event) || QAbstractButton::event(event);
}

void IconButton::keyPressEvent(QKeyEvent* event)
{
    // Space clicks through QAbstractButton on release; Return and Enter click here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void IconButton::setGlyph(QChar glyph)
{
    m_glyph = glyph;
    update();
}

void IconButton::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QColor IconButton::color() const
{
    // Without a set colour the glyph follows the palette, including its disabled shade; a set
    // colour stays the same in every state.
    return m_color.value_or(palette().color(QPalette::WindowText));
}

// A 24 px glyph needs 40 and is raised to 48; a 40 px glyph gives 56.
QSize IconButton::sizeHint() const
{
    // At least the 48 px touch target, with 8 px around larger glyphs.
    const int side = qMax(48, m_pixelSize + 16);
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor glyphColor = color();
    // Asks for the ring rather than hasFocus(), so focus that shows no ring adds no overlay.
    const bool keyboardFocus = FocusRing::around(this) != nullptr;
    if (underMouse() || keyboardFocus) {
        QColor overlay = glyphColor;
        // Keyboard focus wins over hover when both apply.
        overlay.setAlphaF(keyboardFocus ? 0.12f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawEllipse(highlightCircle());
    }
    painter.setFont(MaterialTheme::iconFont(m_pixelSize));
    painter.setPen(glyphColor);
    painter.drawText(rect(), Qt::AlignCenter, QString(m_glyph));
}

QRectF IconButton::highlightCircle() const
{
    // The shorter side sets the circle: at 60 by 48 the diameter is 48 and the circle starts at x
    // = 6, y = 0.
    const int diameter = qMin(width(), height());
    return {(width() - diameter) / 2.0, (height() - diameter) / 2.0, qreal(diameter),
            qreal(diameter)};
}

void IconButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void IconButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}
