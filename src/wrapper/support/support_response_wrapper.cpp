/*
 * Converts the support answer between JSON and a record. Missing and null both read as an empty
 * optional, so an absent success stays distinct from false and is written back as null.
 */
#include "wrapper/support/support_response_wrapper.h"

#include "wrapper/json_fields.h"

SupportResponseWrapper SupportResponseWrapper::fromJson(const boost::json::object& json)
{
    SupportResponseWrapper record;
    record.message = JsonFields::optionalText(json, "message");
    record.success = JsonFields::optionalBool(json, "success");
    return record;
}

boost::json::object SupportResponseWrapper::toJson() const
{
    boost::json::object json;
    json["message"] = JsonFields::toJson(message);
    if (success)
        json["success"] = *success;
    else
        json["success"] = nullptr;
    return json;
}
