/*
 * Finds the message-bar host for a widget and hands it a bar built from the caller's text. Without
 * a host the text is dropped and only a warning is logged.
 */
#include "component/snack_bar_component.h"

#include "platform/messages/messenger_host.h"

#include <QWidget>

void SnackbarComponent::showSnackbar(QWidget* context, const QString& message)
{
    MessengerHost* host = MessengerHost::of(context);
    if (!host) {
        qWarning("SnackbarComponent: no message-bar host above the context");
        return;
    }
    host->showMessageBar(MessageBar{.text = message,
                                    .floating = true,
                                    .duration = std::chrono::seconds(4),
                                    .alignment = Qt::AlignCenter});
}
