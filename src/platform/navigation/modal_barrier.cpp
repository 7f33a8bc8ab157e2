#include "platform/navigation/modal_barrier.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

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
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
};

constexpr int kCardPadding = 24;
constexpr int kCardMinimumWidth = 280;
constexpr int kScreenMargin = 40;

} // namespace

ModalBarrier::ModalBarrier(std::unique_ptr<QWidget> content, bool dismissible, QWidget* parent)
    : QWidget(parent), m_card(new DialogCard(this)), m_content(content.release()),
      m_dismissible(dismissible)
{
    setObjectName(QStringLiteral("modalBarrier"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);

    m_card->setObjectName(QStringLiteral("dialogCard"));
    m_card->setMinimumWidth(kCardMinimumWidth);
    m_card->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_card->setGraphicsEffect(shadow);

    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    cardLayout->addWidget(m_content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kScreenMargin, kScreenMargin, kScreenMargin, kScreenMargin);
    layout->addWidget(m_card, 0, Qt::AlignCenter);
}

void ModalBarrier::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void ModalBarrier::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void ModalBarrier::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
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
