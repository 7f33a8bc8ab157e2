#pragma once

#include "platform/errors/plain_exception.h"

// The operating system's network layer failed (no route, no network).
class SocketException : public PlainException {
public:
    explicit SocketException(const std::string& message)
        : PlainException("SocketException: " + message)
    {
    }
};
