#pragma once

#include <QString>

#include <boost/json/object.hpp>

#include <optional>

// The support service's answer: a confirmation text to show, and whether it worked.
class SupportResponseWrapper {
public:
    std::optional<QString> message;
    std::optional<bool> success;

    static SupportResponseWrapper fromJson(const boost::json::object& json);
    boost::json::object toJson() const;
};
