#pragma once

#include "platform/errors/program_fault.h"

// Use of something that was never set up, e.g. an HTTP client before it was built.
class StateError : public ProgramFault {
public:
    explicit StateError(const std::string& message) : ProgramFault(message) {}
};
