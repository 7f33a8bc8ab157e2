#pragma once

#include <QtGlobal>

#include <optional>

// How much of what a connected TCP socket was given the peer has not acknowledged yet, as the
// kernel counts it. Bytes handed to the kernel are not bytes the peer took: a large send buffer
// empties in bursts, and only this count shows a slow but steady reader at work.
class SocketSendQueue {
public:
    // Bytes written to the socket that are unsent or unacknowledged; none where the system
    // cannot tell. Linux answers; elsewhere (Windows: its query sees only the bytes in flight,
    // not those the socket still holds) callers go by what the kernel has taken.
    static std::optional<qint64> unacknowledgedBytes(qintptr descriptor);
};
