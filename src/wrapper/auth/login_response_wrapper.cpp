/*
 * Converts the login record to and from JSON. Both directions spell out the same five keys, so a
 * key changed in one must be changed in the other.
 */
#include "wrapper/auth/login_response_wrapper.h"

#include "wrapper/json_fields.h"

LoginResponseWrapper LoginResponseWrapper::fromJson(const boost::json::object& json)
{
    LoginResponseWrapper record;
    record.userId = JsonFields::requiredInteger(json, "user_id");
    record.appVersion = JsonFields::requiredText(json, "app_version");
    record.warehouseName = JsonFields::requiredText(json, "warehouse_name");
    record.token = JsonFields::requiredText(json, "token");
    // The only member that may be missing: it then becomes an empty string.
    record.userName = JsonFields::optionalText(json, "userName").value_or(QString());
    return record;
}

boost::json::object LoginResponseWrapper::toJson() const
{
    boost::json::object json;
    json["user_id"] = userId;
    json["app_version"] = JsonFields::toJson(appVersion);
    json["warehouse_name"] = JsonFields::toJson(warehouseName);
    json["token"] = JsonFields::toJson(token);
    json["userName"] = JsonFields::toJson(userName);
    return json;
}
