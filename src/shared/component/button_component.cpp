#include "shared/component/button_component.h"

#include "platform/theme/material_theme.h"
#include "platform/widgets/button_keys.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kHeight = 60;
constexpr qreal kRadius = 30;
constexpr int kTitlePixelSize = 26;
constexpr int kTitlePadding = 24;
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
    connect(this, &QAbstractButton::clicked, this, &ButtonComponent::runAction);
}

void ButtonComponent::setTitle(const QString& title)
{
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

void ButtonComponent::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    // Without an action the button is inert: no clicks, no focus, no hand cursor.
    setEnabled(hasAction());
    setFocusPolicy(hasAction() ? Qt::StrongFocus : Qt::NoFocus);
    if (hasAction())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void ButtonComponent::setButtonWidth(std::optional<double> width)
{
    m_width = width;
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
    return hasAction() ? MaterialTheme::primary() : MaterialTheme::disabled();
}

QSize ButtonComponent::sizeHint() const
{
    if (m_width)
        return {qRound(*m_width), kHeight};
    return {fontMetrics().horizontalAdvance(text()) + 2 * kTitlePadding, kHeight};
}

QSize ButtonComponent::minimumSizeHint() const
{
    return {m_width ? qRound(*m_width) : kHeight, kHeight};
}

void ButtonComponent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    const QRectF shape(rect());
    painter.drawRoundedRect(shape, kRadius, kRadius);
    if (m_keyboardFocus && hasFocus()) {
        // Keyboard users need to see where they are; pointer use leaves the look unchanged.
        painter.setBrush(QColor(0, 0, 0, 30));
        painter.drawRoundedRect(shape, kRadius, kRadius);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    const QRect textRect = rect().adjusted(kTitlePadding / 2, 0, -kTitlePadding / 2, 0);
    painter.drawText(textRect, Qt::AlignCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

bool ButtonComponent::event(QEvent* event)
{
    // A button without an action leaves the keys to the page's shortcuts.
    if (hasAction() && ButtonKeys::claimShortcutOverride(this, event))
        return true;
    return QAbstractButton::event(event);
}

void ButtonComponent::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && hasAction()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ButtonComponent::focusInEvent(QFocusEvent* event)
{
    m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void ButtonComponent::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

void ButtonComponent::runAction()
{
    if (!m_onTap)
        return;
    const auto action = m_onTap; // the action may replace the button's action while it runs
    action();
}
