#pragma once

#include "sim_options.h"

// "korvane-sim scan": asks the control endpoint of a running simulator to scan one product.
class ScanCommand {
public:
    // Returns the process exit code: 0 when the product was queued.
    static int run(const SimOptions& options);
};
