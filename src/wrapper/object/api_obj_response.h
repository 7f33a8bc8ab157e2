#pragma once

#include "wrapper/json_fields.h"

#include <boost/json/object.hpp>

#include <functional>
#include <optional>

// The backend API's answer envelope: "data" (a record), "message" (read, not kept), "success".
template <typename T> class ApiObjResponse {
public:
    std::optional<T> data;
    bool success = false;

    static ApiObjResponse fromJson(const boost::json::object& json,
                                   const std::function<T(const boost::json::object&)>& fromData)
    {
        ApiObjResponse response;
        // Members are converted in the order data, message, success; an empty "data" object
        // means "no record" rather than a record of missing members.
        if (const auto* dataObject = JsonFields::optionalObject(json, "data");
            dataObject && !dataObject->empty())
            response.data = fromData(*dataObject);
        JsonFields::optionalText(json, "message");
        response.success = JsonFields::optionalBool(json, "success").value_or(false);
        return response;
    }
};
