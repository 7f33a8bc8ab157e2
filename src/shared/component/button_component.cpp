/*
 * Draws a pill-shaped push button with shrinking title text, and runs a replaceable action when it
 * is clicked. Whether an action is set decides enabling, focus, cursor and colour; the busy flag
 * adds a spinner and blocks the action without disabling the button. Mouse clicks, Return, Enter
 * and programmatic clicks all arrive at runAction(), which makes the final check. The title is
 * measured and painted with the same rectangle, so spinner and text stay apart.
 */
#include "shared/component/button_component.h"

#include "platform/theme/material_theme.h"
#include "platform/widgets/button_keys.h"
#include "platform/widgets/circular_progress_indicator.h"
#include "platform/widgets/focus_ring.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kHeight = 60;
constexpr qreal kPillRadius = 30;
constexpr int kTitlePixelSize = 26;
constexpr int kTitlePadding = 24;
// A floor for the shrinking; the supported window sizes stay far above it.
constexpr int kSmallestTitlePixelSize = 8;
constexpr int kButtonSpinnerSize = 28;
constexpr int kButtonSpinnerInset = 16;
} // namespace

ButtonComponent::ButtonComponent(const QString& title, std::function<void()> onTap,
                                 std::optional<double> width, QWidget* parent)
    : QAbstractButton(parent)
{
    setFont(MaterialTheme::textFont(kTitlePixelSize));
    setFixedHeight(kHeight);
    setTitle(title);
    setButtonWidth(width);
    setOnTap(std::move(onTap));
    // Connecting the inherited signal gives every kind of click one entry point, so the busy check
    // is needed only in runAction().
    connect(this, &QAbstractButton::clicked, this, &ButtonComponent::runAction);
    // The radius is capped at half the height, here min(30, 60 / 2) = 30, so the ring follows the
    // painted pill.
    FocusRing::attach(this, [this] {
        return FocusRing::Outline{QRectF(rect()), qMin<qreal>(kPillRadius, height() / 2.0)};
    });
}

void ButtonComponent::setTitle(const QString& title)
{
    setText(title);
    setAccessibleName(title);
    // The size hint depends on the text, so layouts have to be told to ask again.
    updateGeometry();
    update();
}

void ButtonComponent::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    // Without an action the button is inert: no clicks, no focus, no hand cursor.
    setEnabled(hasAction());
    // Focus follows the action as well, so tabbing skips a button that would do nothing.
    setFocusPolicy(hasAction() ? Qt::StrongFocus : Qt::NoFocus);
    if (hasAction())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void ButtonComponent::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // The spinner is created at the first busy period, then only hidden and shown again. It is
    // placed at once because turning busy does not by itself cause a resize event.
    if (busy && !m_spinner) {
        m_spinner = CircularProgressIndicator::busyOverlay(this, kButtonSpinnerSize);
        m_spinner->setColor(Qt::white);
        placeSpinner();
    }
    if (m_spinner)
        m_spinner->setVisible(busy);
    // Assistive technology gets the waiting state as a description, while the accessible name
    // stays the title.
    setAccessibleDescription(busy ? QStringLiteral("Bitte warten") : QString());
    if (busy)
        setCursor(Qt::BusyCursor);
    else if (hasAction())
        setCursor(Qt::PointingHandCursor);
    update();
}

void ButtonComponent::placeSpinner()
{
    // Centred vertically: (60 - 28) / 2 = 16, which equals the left inset.
    if (m_spinner)
        m_spinner->move(kButtonSpinnerInset, (height() - kButtonSpinnerSize) / 2);
}

void ButtonComponent::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

void ButtonComponent::setButtonWidth(std::optional<double> width)
{
    m_width = width;
    // setFixedWidth() sets both the minimum and the maximum, so going back to a flexible width has
    // to lift both, or the old width would stay in force.
    if (m_width) {
        setFixedWidth(qRound(*m_width));
    } else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    updateGeometry();
}

QColor ButtonComponent::fillColor() const
{
    // Busy plays no part here: a working button keeps its active colour.
    return hasAction() ? MaterialTheme::primary() : MaterialTheme::disabled();
}

QSize ButtonComponent::sizeHint() const
{
    if (m_width)
        return {qRound(*m_width), kHeight};
    // Uses the full 26-pixel font plus 24 pixels on each side, so a button given its hinted width
    // need not shrink its title when idle.
    return {fontMetrics().horizontalAdvance(text()) + 2 * kTitlePadding, kHeight};
}

QSize ButtonComponent::minimumSizeHint() const
{
    // A flexible button may shrink to 60 pixels, as wide as it is high; titleFont() then reduces
    // the text.
    return {m_width ? qRound(*m_width) : kHeight, kHeight};
}

QRect ButtonComponent::titleRect() const
{
    // While busy the title keeps clear of the spinner on its left, and stays centred.
    const int side = m_busy ? kButtonSpinnerInset + kButtonSpinnerSize + 4 : kTitlePadding / 2;
    return rect().adjusted(side, 0, -side, 0);
}

QFont ButtonComponent::titleFont() const
{
    // Measured on this widget, so the rounding of the screen's pixel ratio counts too.
    QFont fitted = font();
    const qreal room = titleRect().width();
    // Tries 26 pixels first and goes down one at a time, stopping at the first size that fits. If
    // none fits, the last size tried is kept.
    for (int pixelSize = kTitlePixelSize; pixelSize > kSmallestTitlePixelSize; --pixelSize) {
        fitted.setPixelSize(pixelSize);
        if (QFontMetricsF(fitted, this).horizontalAdvance(text()) <= room)
            break;
    }
    return fitted;
}

void ButtonComponent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    const QRectF shape(rect());
    painter.drawRoundedRect(shape, kPillRadius, kPillRadius);
    // The layer is translucent black over the fill, so it must be painted after the fill and
    // before the title.
    if (FocusRing::around(this)) {
        // The Material focus layer under the ring; pointer use leaves the look unchanged.
        painter.setBrush(QColor(0, 0, 0, 30));
        painter.drawRoundedRect(shape, kPillRadius, kPillRadius);
    }
    painter.setPen(Qt::white);
    painter.setFont(titleFont());
    painter.drawText(titleRect(), Qt::AlignCenter, text());
}

// Qt offers a key to the focused widget as a shortcut override before it fires a shortcut.
// Claiming it there makes the key arrive in keyPressEvent() instead of triggering a page shortcut.
bool ButtonComponent::event(QEvent* event)
{
    // A button without an action leaves the keys to the page's shortcuts.
    if (hasAction() && ButtonKeys::claimShortcutOverride(this, event))
        return true;
    return QAbstractButton::event(event);
}

void ButtonComponent::keyPressEvent(QKeyEvent* event)
{
    // QAbstractButton does not click on these two keys by itself. Other keys, and these two when
    // no action is set, go to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && hasAction()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ButtonComponent::runAction()
{
    // The button stays enabled while busy, so clicks still arrive and are dropped here; this stops
    // a second run during the first.
    if (!m_onTap || m_busy)
        return;
    const auto action = m_onTap; // the action may replace the button's action while it runs
    action();
}
