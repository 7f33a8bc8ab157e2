#pragma once

#include "platform/errors/plain_exception.h"

// Malformed data: text that does not parse (JSON, base64).
class FormatException : public PlainException {
public:
    explicit FormatException(const std::string& message)
        : PlainException("FormatException: " + message)
    {
    }
};
