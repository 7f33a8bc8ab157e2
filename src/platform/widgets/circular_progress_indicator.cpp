/*
 * Draws a turning arc from a looping animation value between 0 and 1. Each value change requests a
 * repaint, and paintEvent() derives the arc's start and length from that value alone, so no other
 * state has to be kept in step.
 */
#include "platform/widgets/circular_progress_indicator.h"

#include "platform/theme/material_theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr int kSize = 36;
constexpr qreal kStroke = 4.0;
constexpr int kCycleMs = 1333 * 2; // one grow and one shrink of the arc

} // namespace

CircularProgressIndicator::CircularProgressIndicator(QWidget* parent)
    : QWidget(parent), m_color(MaterialTheme::primary()), m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tr("Busy"));
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kCycleMs);
    // A loop count of -1 repeats until stop() is called.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

CircularProgressIndicator* CircularProgressIndicator::busyOverlay(QWidget* parent, int size)
{
    auto* spinner = new CircularProgressIndicator(parent);
    spinner->setObjectName(QStringLiteral("busyIndicator"));
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner->setFixedSize(size, size);
    return spinner;
}

bool CircularProgressIndicator::isSpinning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void CircularProgressIndicator::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize CircularProgressIndicator::sizeHint() const
{
    return {kSize, kSize};
}

void CircularProgressIndicator::paintEvent(QPaintEvent*)
{
    // t runs 0..1 over a cycle: the head leads while the arc grows, the tail catches up while it
    // shrinks, and the whole arc keeps turning.
    const qreal t = m_animation->currentValue().toDouble();
    // Stretches each half of the cycle to 0..1, and the cosine makes it start and end gently: t =
    // 0.75 gives half = 0.5 and eased = 0.5.
    const qreal half = t < 0.5 ? t * 2 : (t - 0.5) * 2;
    const qreal eased = (1 - std::cos(half * M_PI)) / 2;
    constexpr qreal minSweep = 10;
    constexpr qreal maxSweep = 270;
    const qreal sweep = t < 0.5 ? minSweep + eased * (maxSweep - minSweep)
                                : maxSweep - eased * (maxSweep - minSweep);
    // While the arc shrinks, sweep and tailAdvance add up to 270 (140 and 130 at t = 0.75), so the
    // leading end feels only the steady turn.
    const qreal tailAdvance = t < 0.5 ? 0 : eased * (maxSweep - minSweep);
    // 460 degrees of turn plus 260 of tail advance: the tail ends a cycle where it began.
    const qreal start = 90 - (t * 460 + tailAdvance);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, kStroke);
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    // Half the pen's width falls outside the path, so the square is one stroke smaller: a 36 px
    // widget leaves a side of 32, inset by 2.
    const qreal side = qMin(width(), height()) - kStroke;
    const QRectF arcRect((width() - side) / 2, (height() - side) / 2, side, side);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock, so the
    // negative sweep runs clockwise. At t = 0 the arc starts at the top with 1440 and -160.
    painter.drawArc(arcRect, qRound(start * 16), qRound(-sweep * 16));
}

void CircularProgressIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Starting a stopped animation begins at 0, so each show opens with the short arc at the top.
    m_animation->start();
}

void CircularProgressIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
}
