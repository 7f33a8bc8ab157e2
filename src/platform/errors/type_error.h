#pragma once

#include "platform/errors/program_fault.h"

// A failed type conversion. Its text always contains "is not a subtype of", which callers
// use to tell a data-shape problem from other faults.
class TypeError : public ProgramFault {
public:
    TypeError(const std::string& actualType, const std::string& expectedType,
              const std::string& where = {})
        : ProgramFault("type '" + actualType + "' is not a subtype of type '" + expectedType + "'" +
                       (where.empty() ? std::string() : " in " + where))
    {
    }
};
