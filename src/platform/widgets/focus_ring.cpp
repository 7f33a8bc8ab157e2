#include "platform/widgets/focus_ring.h"

#include "platform/theme/material_theme.h"

#include <QFocusEvent>
#include <QPainter>

namespace {

// One ring serves the whole application: only one control has the focus at a time.
QPointer<FocusRing> sharedRing;
// Whether the last focus change that the user made came from the keyboard. A move the program
// makes (a page focusing its first control, a photo taking the place of the capture area)
// keeps the ring if the user was tabbing, as browsers do for :focus-visible.
bool keyboardInUse = false;

bool showsRing(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        keyboardInUse = true;
        return true;
    case Qt::MouseFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        keyboardInUse = false;
        return false;
    default:
        return keyboardInUse;
    }
}

// Hands a control's own focus events to the ring.
class FocusForwarder : public QObject {
public:
    FocusForwarder(QWidget* control, FocusRing::OutlineSource outline)
        : QObject(control), m_outline(std::move(outline))
    {
        control->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            FocusRing::handleFocusEvent(static_cast<QWidget*>(watched),
                                        static_cast<QFocusEvent*>(event), m_outline);
        return false;
    }

private:
    FocusRing::OutlineSource m_outline;
};

} // namespace

FocusRing::FocusRing(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusRing::attach(QWidget* control, OutlineSource outline)
{
    new FocusForwarder(control, std::move(outline));
}

void FocusRing::handleFocusEvent(QWidget* control, const QFocusEvent* event, OutlineSource outline)
{
    if (event->gotFocus() && showsRing(event->reason()))
        showAround(control, std::move(outline));
    else if (sharedRing && sharedRing->m_control == control)
        sharedRing->release();
}

FocusRing* FocusRing::around(const QWidget* control)
{
    if (sharedRing && sharedRing->m_control == control && !sharedRing->isHidden())
        return sharedRing;
    return nullptr;
}

FocusRing::Placement FocusRing::placementFor(const QWidget* control, const OutlineSource& outline)
{
    const Outline shape = outline ? outline() : Outline{QRectF(control->rect()), qreal(0)};
    const qreal grow = offset + thickness / 2.0;
    Placement placement;
    placement.centreLine = shape.rect.adjusted(-grow, -grow, grow, grow);
    placement.radius = shape.radius > 0 ? shape.radius + grow : 0;
    placement.gap = shape.gap;
    const int margin = thickness; // room for the stroke and its anti-aliased edge
    placement.area =
        placement.centreLine.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    return placement;
}

QWidget* FocusRing::hostFor(QWidget* control, const QRect& area)
{
    // The nearest parent with room for the whole ring: a button filling a box of its own size
    // would otherwise show only the ring's corners.
    for (QWidget* parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
        const QRect inParent(control->mapTo(parent, area.topLeft()), area.size());
        if (parent->isWindow() || parent->rect().contains(inParent))
            return parent;
    }
    return nullptr; // a window of its own has no surroundings to draw on
}

void FocusRing::showAround(QWidget* control, OutlineSource outline)
{
    QWidget* host = hostFor(control, placementFor(control, outline).area);
    if (!host)
        return;
    if (!sharedRing)
        sharedRing = new FocusRing(host);
    FocusRing* ring = sharedRing;
    ring->release();
    if (ring->parentWidget() != host)
        ring->setParent(host);
    ring->m_control = control;
    ring->m_outline = std::move(outline);
    // The ring moves with the control, and with every parent between it and the host.
    for (QWidget* widget = control; widget != host; widget = widget->parentWidget()) {
        widget->installEventFilter(ring);
        ring->m_watched.append(widget);
    }
    connect(control, &QObject::destroyed, ring, &FocusRing::release, Qt::UniqueConnection);
    ring->follow();
    ring->raise();
    ring->show();
}

void FocusRing::release()
{
    for (const QPointer<QWidget>& widget : std::as_const(m_watched)) {
        if (widget)
            widget->removeEventFilter(this);
    }
    m_watched.clear();
    if (m_control)
        disconnect(m_control, &QObject::destroyed, this, &FocusRing::release);
    m_control = nullptr;
    m_outline = {};
    hide();
}

QRectF FocusRing::ringRect() const
{
    const QPoint control = m_control ? m_control->mapTo(parentWidget(), QPoint(0, 0)) : QPoint();
    return m_ring.translated(pos() - control);
}

void FocusRing::follow()
{
    if (!m_control)
        return;
    const Placement placement = placementFor(m_control, m_outline);
    const QPoint control = m_control->mapTo(parentWidget(), QPoint(0, 0));
    setGeometry(placement.area.translated(control));
    m_ring = placement.centreLine.translated(-placement.area.topLeft());
    m_radius = placement.radius;
    m_gap =
        placement.gap.isEmpty() ? QRectF() : placement.gap.translated(-placement.area.topLeft());
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        follow();
        break;
    case QEvent::Hide:
        if (watched == m_control)
            release();
        break;
    case QEvent::ParentChange:
        release();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MaterialTheme::focusRing(), thickness));
    painter.setBrush(Qt::NoBrush);
    if (!m_gap.isEmpty())
        painter.setClipRegion(QRegion(rect()).subtracted(QRegion(m_gap.toAlignedRect())));
    painter.drawRoundedRect(m_ring, m_radius, m_radius);
}
