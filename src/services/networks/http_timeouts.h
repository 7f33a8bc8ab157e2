#pragma once

#include <chrono>

// The three time-outs of a client (30 s each) and the overall deadline of one request: 60 s, or
// 120 s for an upload. Tests hand in shorter ones.
struct HttpTimeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds send{30000};
    std::chrono::milliseconds receive{30000};
    std::chrono::milliseconds requestDeadline{60000};
    std::chrono::milliseconds uploadDeadline{120000};
};
