/*
 * Hands the host found for a widget a bar with a fixed text. Without a host it only logs a warning
 * and returns, so redirectToLogin still goes on to navigate.
 */
#include "component/toast_component.h"

#include "platform/messages/messenger_host.h"

#include <QWidget>

void ToastComponent::showSnackBar(QWidget* context)
{
    MessengerHost* host = MessengerHost::of(context);
    if (!host) {
        qWarning("ToastComponent: no message-bar host above the context");
        return;
    }
    host->showMessageBar(
        MessageBar{.text = QStringLiteral("Anmeldesitzung abgelaufen, bitte erneut anmelden"),
                   .floating = false,
                   .duration = std::chrono::seconds(5)});
}
