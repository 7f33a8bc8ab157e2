#pragma once

#include <QString>

class QWidget;

// Short results and refusals for the operator, as a floating message bar.
class SnackbarComponent {
public:
    // Queues a floating bar with `message`, centred, for 4 seconds, on the host above `context`.
    static void showSnackbar(QWidget* context, const QString& message);
};
