#pragma once

#include <boost/json/object.hpp>

#include <exception>

// Turns any thrown error into the uniform error result
// {"success": false, "message": <English text>, "code": <int>}.
class NetworkExceptions {
public:
    static boost::json::object getDioException(const std::exception_ptr& error) noexcept;
};
