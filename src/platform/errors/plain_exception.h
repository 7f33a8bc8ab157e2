#pragma once

#include <stdexcept>
#include <string>

// An expected failure of input or output; the base of every non-fault error we raise.
class PlainException : public std::runtime_error {
public:
    explicit PlainException(const std::string& message) : std::runtime_error(message) {}
};
