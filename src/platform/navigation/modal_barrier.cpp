/*
 * Darkens everything behind a dialog, draws the card's shadow on that scrim, and accepts the
 * mouse, wheel and key events that reach it so they don't pass on to its parent. The content lies
 * in the card's layout and the card in the barrier's own; an event filter on the card ties its
 * movements to the scrim's painting. A click outside the card only emits a signal here, and the
 * navigation stack does the popping.
 */
#include "platform/navigation/modal_barrier.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Used for both the card and its shadow, so that their outlines match.
constexpr int kCardRadius = 4;

// The white, rounded surface the dialog's content sits on.
class DialogCard : public QWidget {
public:
    explicit DialogCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    }
};

constexpr int kCardPadding = 24;
constexpr int kCardMinimumWidth = 280;
constexpr int kScreenMargin = 40;

} // namespace

ModalBarrier::ModalBarrier(std::unique_ptr<QWidget> content, bool dismissible, QWidget* parent)
    : QWidget(parent), m_card(new DialogCard(this)), m_content(content.release()),
      m_dismissible(dismissible), m_cardShadow(24, QPoint(0, 8), QColor(0, 0, 0, 90), kCardRadius)
{
    setObjectName(QStringLiteral("modalBarrier"));
    setFocusPolicy(Qt::StrongFocus);
    // The scrim is translucent, so no background may be filled in before paintEvent() blends it
    // over the pages.
    setAttribute(Qt::WA_NoSystemBackground);

    m_card->setObjectName(QStringLiteral("dialogCard"));
    m_card->setMinimumWidth(kCardMinimumWidth);
    // The size hint is the upper limit, so a large window doesn't stretch the card.
    m_card->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    // The card's shadow lies on the scrim, outside the card: repainted wherever the card goes.
    m_card->installEventFilter(this);

    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    // The layout reparents the content to the card, which owns it from here on.
    cardLayout->addWidget(m_content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kScreenMargin, kScreenMargin, kScreenMargin, kScreenMargin);
    layout->addWidget(m_card, 0, Qt::AlignCenter);
}

void ModalBarrier::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
    // Painted after the scrim to lie on top of it; the card is a child and paints itself over
    // both.
    m_cardShadow.paint(painter, m_card->geometry());
}

bool ModalBarrier::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_card && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        update();
    // The event is only watched, not consumed, so the card still handles its own move or resize.
    return QWidget::eventFilter(watched, event);
}

void ModalBarrier::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void ModalBarrier::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The point of release alone decides. It is in the barrier's coordinates, as is the geometry
    // of its child card.
    if (m_dismissible && !m_card->geometry().contains(event->position().toPoint()))
        emit dismissRequested();
}

void ModalBarrier::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void ModalBarrier::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void ModalBarrier::keyPressEvent(QKeyEvent* event)
{
    // Swallowed here so nothing reaches the root window behind the dialog.
    event->accept();
}

void ModalBarrier::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
}
