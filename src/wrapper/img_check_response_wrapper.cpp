/*
 * Converts between JSON and a record of four mandatory texts; a missing, null or non-text member
 * throws TypeError.
 */
#include "wrapper/img_check_response_wrapper.h"

#include "wrapper/json_fields.h"

ImgCheckResponseWrapper ImgCheckResponseWrapper::fromJson(const boost::json::object& json)
{
    // Reading stops at the first bad member, so when OVP and brand_name are both null, the error
    // names OVP.
    ImgCheckResponseWrapper record;
    record.ovp = JsonFields::requiredText(json, "OVP");
    record.articleNumber = JsonFields::requiredText(json, "article_number");
    record.brandName = JsonFields::requiredText(json, "brand_name");
    record.lagerNumber = JsonFields::requiredText(json, "lager_number");
    return record;
}

boost::json::object ImgCheckResponseWrapper::toJson() const
{
    boost::json::object json;
    json["OVP"] = JsonFields::toJson(ovp);
    json["article_number"] = JsonFields::toJson(articleNumber);
    json["brand_name"] = JsonFields::toJson(brandName);
    json["lager_number"] = JsonFields::toJson(lagerNumber);
    return json;
}
