#pragma once

#include <chrono>

// The three time-outs of a client. The product uses 30 s for each; tests hand in shorter ones.
struct HttpTimeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds send{30000};
    std::chrono::milliseconds receive{30000};
};
