#pragma once

#include <stdexcept>
#include <string>

// A programming error (wrong type, value never set): distinct from expected I/O failures,
// which derive from PlainException. Error results treat the two classes differently.
class ProgramFault : public std::logic_error {
public:
    explicit ProgramFault(const std::string& message) : std::logic_error(message) {}
};
