#pragma once

#include "platform/messages/message_bar.h"

#include <QWidget>

#include <deque>
#include <optional>

class MessageBarSurface;
class QLabel;
class QTimer;

// The application's message bars: an overlay over its parent (the application root), above
// the navigation stack, so a bar stays on screen while the routes underneath change. Shows one
// bar at a time; bars that arrive meanwhile wait their turn. A bar's display time counts from
// the moment it is shown.
class MessengerHost : public QWidget {
    Q_OBJECT
public:
    explicit MessengerHost(QWidget* root);

    void showMessageBar(const MessageBar& bar);

    std::optional<MessageBar> currentBar() const { return m_current; }
    int queuedCount() const { return int(m_queue.size()); }
    // The bar's own widget, for geometry checks; hidden while no bar is shown.
    QWidget* barWidget() const;

    // The host of the root above `context`, or nullptr.
    static MessengerHost* of(const QWidget* context);

signals:
    void barShown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showNext();
    void hideCurrent();
    void layoutBar();

    MessageBarSurface* m_bar;
    QLabel* m_label;
    QTimer* m_timer;
    std::optional<MessageBar> m_current;
    std::deque<MessageBar> m_queue;
};
