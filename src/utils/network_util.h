#pragma once

#include <QFuture>

// Connectivity questions asked before the first request.
class NetworkUtil {
public:
    // Performs no test: a workstation without a network still reaches the login, where each
    // request reports its own failure.
    static QFuture<bool> checkConnectivity();
};
