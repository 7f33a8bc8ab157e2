#pragma once

#include "platform/errors/format_exception.h"
#include "platform/errors/type_error.h"
#include "platform/http/response_decoding.h"
#include "wrapper/object/api_obj_response.h"

#include <boost/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

// Shared body of the JSON record fuzzers: any bytes, parsed as an answer body the way the HTTP
// client does, read as the record (inside the backend's envelope where it comes in one). Only
// the documented failures may happen, and a record that was read survives its own writer.
template <typename Record, bool InEnvelope>
int fuzzJsonRecord(const std::uint8_t* data, std::size_t size)
{
    boost::json::value value;
    try {
        value = parseJsonText(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const FormatException&) {
        return 0;
    }
    const boost::json::object* object = value.if_object();
    if (!object)
        return 0;

    std::optional<Record> record;
    try {
        if constexpr (InEnvelope)
            record = ApiObjResponse<Record>::fromJson(*object, &Record::fromJson).data;
        else
            record = Record::fromJson(*object);
    } catch (const TypeError&) {
        return 0;
    }
    if (!record)
        return 0;

    const boost::json::object written = record->toJson();
    if (Record::fromJson(written).toJson() != written) {
        std::fprintf(stderr, "record changed through its writer: %s\n",
                     boost::json::serialize(written).c_str());
        std::abort();
    }
    return 0;
}
