/*
 * Shows queued messages one at a time in a bar at the bottom of an overlay covering the root
 * widget. showMessageBar() queues and, when idle, calls showNext(); the timer ends each bar
 * through hideCurrent(), which moves on to the next. m_current holds a value exactly while a bar
 * is up, and queueing and layout both rely on that. An event filter on the root keeps the overlay
 * at its size and on top.
 */
#include "platform/messages/messenger_host.h"

#include "platform/messages/message_bar_surface.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kFloatingMargin = 15;

} // namespace

MessengerHost::MessengerHost(QWidget* root)
    : QWidget(root), m_bar(new MessageBarSurface(this)), m_label(new QLabel(m_bar)),
      m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("messengerHost"));
    // The overlay covers the root but must never take a click meant for the pages.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);

    m_bar->setObjectName(QStringLiteral("messageBar"));
    m_bar->hide();
    m_label->setObjectName(QStringLiteral("messageBarText"));
    m_label->setWordWrap(true);
    // Bars show what peers answer; a text that looks like markup is still shown as sent.
    m_label->setTextFormat(Qt::PlainText);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(palette);
    QFont font = m_label->font();
    font.setPixelSize(14);
    m_label->setFont(font);
    auto* layout = new QVBoxLayout(m_bar);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_label);

    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer); // a coarse timer may end a bar up to 5 % early
    connect(m_timer, &QTimer::timeout, this, &MessengerHost::hideCurrent);

    // The overlay sits in no layout, so it learns of the root's size changes only through this
    // filter. The root must not be null.
    root->installEventFilter(this);
    setGeometry(root->rect());
    raise();
    show();
}

void MessengerHost::showMessageBar(const MessageBar& bar)
{
    m_queue.push_back(bar);
    if (!m_current)
        showNext();
}

MessengerHost* MessengerHost::of(const QWidget* context)
{
    // The search starts at the context itself and climbs, so the nearest host wins; a null context
    // gives null.
    for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
        if (auto* host = widget->findChild<MessengerHost*>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

bool MessengerHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            layoutBar();
        } else if (event->type() == QEvent::ChildAdded &&
                   static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
            // Stay above siblings added after us.
            QTimer::singleShot(0, this, [this] { raise(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MessengerHost::showNext()
{
    if (m_queue.empty())
        return;
    m_current = m_queue.front();
    m_queue.pop_front();
    // Text and m_current must be set before layoutBar(), which derives the height from the wrapped
    // text and the margin from the message.
    m_label->setText(m_current->text);
    m_label->setAlignment(m_current->alignment);
    m_bar->setFloating(m_current->floating);
    raise();
    layoutBar();
    m_bar->show();
    m_timer->start(m_current->duration);
    emit barShown(m_current->text);
}

void MessengerHost::hideCurrent()
{
    if (!m_current)
        return;
    // Cleared before showNext(), which leaves it empty when nothing waits, so the next message
    // shows at once.
    m_current.reset();
    m_bar->hide();
    showNext();
}

void MessengerHost::layoutBar()
{
    if (!m_current)
        return;
    const int margin = m_current->floating ? kFloatingMargin : 0;
    const int barWidth = qMax(0, width() - 2 * margin);
    // In an 800 by 600 root, a floating one-line bar at the minimum height of 48 is 770 wide with
    // its top at 600 - 15 - 48 = 537.
    const int barHeight = qMax(48, m_bar->layout()->heightForWidth(barWidth));
    m_bar->setGeometry(margin, height() - margin - barHeight, barWidth, barHeight);
}

QWidget* MessengerHost::barWidget() const
{
    return m_bar;
}
