#pragma once

class QWidget;

// The message that the session has expired, shown when the backend refuses the session.
class ToastComponent {
public:
    // Queues the session-expired bar, fixed to the bottom edge, for 5 seconds.
    static void showSnackBar(QWidget* context);
};
