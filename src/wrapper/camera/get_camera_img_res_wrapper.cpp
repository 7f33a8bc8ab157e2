/*
 * Converts the capture answer between JSON and a record. A missing or null member is read as an
 * empty optional, and writing puts out both keys, with null for an empty one.
 */
#include "wrapper/camera/get_camera_img_res_wrapper.h"

#include "wrapper/json_fields.h"

GetCameraImgResWrapper GetCameraImgResWrapper::fromJson(const boost::json::object& json)
{
    GetCameraImgResWrapper record;
    record.path = JsonFields::optionalTextBytes(json, "path");
    record.success = JsonFields::optionalBool(json, "success");
    return record;
}

boost::json::object GetCameraImgResWrapper::toJson() const
{
    boost::json::object json;
    if (path)
        json["path"] = boost::json::string_view(path->constData(), size_t(path->size()));
    else
        json["path"] = nullptr;
    if (success)
        json["success"] = *success;
    else
        json["success"] = nullptr;
    return json;
}
