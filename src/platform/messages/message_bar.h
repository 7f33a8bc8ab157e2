#pragma once

#include <QString>
#include <Qt>

#include <chrono>

// One message for the message-bar host: its text, placement and display time.
struct MessageBar {
    QString text = {};
    // Floating: detached from the bottom edge, with margins and rounded corners. Otherwise a
    // full-width strip fixed to the bottom edge.
    bool floating = false;
    std::chrono::milliseconds duration{4000};
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
