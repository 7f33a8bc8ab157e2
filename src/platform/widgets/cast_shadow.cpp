/*
 * Keeps a shadow aligned with its caster by filtering the caster's events. Each move, resize, show
 * or hide runs follow(), which updates geometry and visibility; painting then leaves out the
 * caster's own area.
 */
#include "platform/widgets/cast_shadow.h"

#include <QEvent>
#include <QPainter>

CastShadow::CastShadow(QWidget* caster, ShadowTile shadow)
    : QWidget(caster->parentWidget()), m_caster(caster), m_shadow(std::move(shadow))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    caster->installEventFilter(this);
    follow();
}

bool CastShadow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_caster) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CastShadow::follow()
{
    // The pointer is null once the caster is deleted. isHidden() stays false for a caster whose
    // parent is not shown yet, so both appear together.
    if (!m_caster || m_caster->isHidden()) {
        hide();
        return;
    }
    setGeometry(m_shadow.bounds(m_caster->geometry()));
    show();
}

void CastShadow::paintEvent(QPaintEvent*)
{
    if (!m_caster)
        return;
    QPainter painter(this);
    // Only around the caster: its own pixels are its own, whatever their alpha. Rounded corners
    // leave their squares to the shadow, as a surface's corners cast one.
    const QRect caster = m_caster->geometry().translated(-pos());
    // Two overlapping rectangles leave out the corner squares: with a corner of 4, a 100 by 40
    // caster gives 92 by 40 and 100 by 32.
    const int corner = m_shadow.cornerRadius();
    const QRegion own = QRegion(caster.adjusted(corner, 0, -corner, 0))
                            .united(caster.adjusted(0, corner, 0, -corner));
    painter.setClipRegion(QRegion(rect()).subtracted(own));
    m_shadow.paint(painter, caster);
}
