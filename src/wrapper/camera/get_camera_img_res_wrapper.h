#pragma once

#include <QByteArray>

#include <boost/json/object.hpp>

#include <optional>

// The capture service's answer. `path` is the photo as base64 text (UTF-8 bytes, unchanged).
class GetCameraImgResWrapper {
public:
    std::optional<QByteArray> path;
    std::optional<bool> success;

    static GetCameraImgResWrapper fromJson(const boost::json::object& json);
    boost::json::object toJson() const;
};
