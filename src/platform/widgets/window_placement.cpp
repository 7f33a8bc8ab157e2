/*
 * Restores a window's saved place, keeps it on a screen and saves it again on closing. show()
 * reads the settings, falls back to a centred default and picks the state to open in. An event
 * filter on the window then saves on Close, and after Show or a state change moves the window if
 * its frame sticks out. Both paths use availableAround() for the room and fitted() for the move.
 */
#include "platform/widgets/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

namespace {

// The available area of the screen under `area`'s centre; of the primary screen when no screen
// is there any more (a place saved on a monitor that has gone).
QRect availableAround(const QRect& area)
{
    QScreen* screen = QGuiApplication::screenAt(area.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

constexpr Qt::WindowStates kNotNormal =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

} // namespace

WindowPlacement::WindowPlacement(QWidget* window, QString settingsKey, QSize preferredSize,
                                 QObject* parent)
    : QObject(parent), m_window(window), m_key(std::move(settingsKey)),
      m_preferredSize(preferredSize)
{
    m_window->installEventFilter(this);
}

void WindowPlacement::show()
{
    if (!m_window)
        return;
    bool maximised = true;
    QRect normal;
    if (const QByteArray saved = savedPlace();
        !saved.isEmpty() && m_window->restoreGeometry(saved)) {
        maximised = m_window->windowState().testFlag(Qt::WindowMaximized);
        // While the window is maximised, geometry() is the maximised area; normalGeometry() is the
        // place it returns to.
        normal = maximised ? m_window->normalGeometry() : m_window->geometry();
    }
    if (!normal.isValid()) {
        normal = QRect(QPoint(0, 0), m_preferredSize);
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            normal.moveCenter(primary->availableGeometry().center());
    }
    // The normal place first, so that leaving the maximised state lands on the screen too.
    m_window->setWindowState(Qt::WindowNoState);
    m_window->setGeometry(fitted(normal, availableAround(normal)));
    if (maximised)
        m_window->showMaximized();
    else
        m_window->show();
}

void WindowPlacement::save() const
{
    if (!m_window)
        return;
    QSettings settings;
    settings.setValue(m_key, m_window->saveGeometry());
}

QByteArray WindowPlacement::savedPlace() const
{
    return QSettings().value(m_key).toByteArray();
}

// With a room of 1920 x 1040 at (0, 0), an 800 x 600 window wanted at (1800, 100) has its right
// edge at 2599; moved to 1919, it starts at 1120 and keeps its top.
QRect WindowPlacement::fitted(const QRect& wanted, const QRect& room)
{
    QRect result(wanted.topLeft(), wanted.size().boundedTo(room.size()));
    if (result.right() > room.right())
        result.moveRight(room.right());
    if (result.bottom() > room.bottom())
        result.moveBottom(room.bottom());
    if (result.left() < room.left())
        result.moveLeft(room.left());
    if (result.top() < room.top())
        result.moveTop(room.top());
    return result;
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_window || watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        // Runs before the window's own close handling, so the place is stored even if the window
        // then refuses to close.
        save();
        break;
    case QEvent::Show:
    case QEvent::WindowStateChange:
        // The frame is known only once the window is on screen; then keep it whole on the
        // screen too, title bar included.
        QTimer::singleShot(0, this, [this] {
            // The window may have gone, been hidden or changed state by the time the timer fires.
            if (!m_window || (m_window->windowState() & kNotNormal) || !m_window->isVisible())
                return;
            const QRect frame = m_window->frameGeometry();
            const QRect available = availableAround(frame);
            if (available.isEmpty() || available.contains(frame))
                return;
            const QRect client = m_window->geometry();
            const QMargins border(client.left() - frame.left(), client.top() - frame.top(),
                                  frame.right() - client.right(), frame.bottom() - client.bottom());
            // setGeometry() takes the client area, so the borders come off the fitted frame: with
            // a 30 pixel title bar, a frame moved to top 0 puts the client at 30.
            m_window->setGeometry(fitted(frame, available).marginsRemoved(border));
        });
        break;
    default:
        break;
    }
    return false;
}
