/*
 * Takes the time of one paint per call of watch: the filter delivers the paint event itself, notes
 * the clock, removes itself and then signals.
 */
#include "paint_probe.h"

#include "bench_clock.h"

#include <QEvent>

PaintProbe::PaintProbe(QObject* parent) : QObject(parent) {}

PaintProbe::~PaintProbe()
{
    if (m_widget)
        m_widget->removeEventFilter(this);
}

void PaintProbe::watch(QWidget* widget)
{
    if (m_widget)
        m_widget->removeEventFilter(this);
    m_widget = widget;
    m_paintedNs.reset();
    if (widget)
        widget->installEventFilter(this);
}

bool PaintProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget || event->type() != QEvent::Paint || m_paintedNs ||
        !m_widget->isVisible())
        return QObject::eventFilter(watched, event);
    // QObject::event is public: the widget paints now, inside the painter set up for it.
    watched->event(event);
    m_paintedNs = BenchClock::nowNs();
    // Removed before the signal, so that a slot may call watch again and keep its new filter.
    m_widget->removeEventFilter(this);
    emit painted();
    // True stops Qt from delivering the event a second time.
    return true;
}
