/*
 * Hands on the JSON alternative of an answer body for reading as an object, and rejects the other
 * alternatives with a TypeError.
 */
#include "services/networks/answer_body.h"

#include "platform/errors/type_error.h"
#include "wrapper/json_fields.h"

const boost::json::object& AnswerBody::asObject(const HttpResponseBody& body, const char* what)
{
    if (const auto* value = std::get_if<boost::json::value>(&body))
        return JsonFields::asObject(*value, what);
    // Both text forms are reported as "String"; whatever else remains is reported as "Null".
    const bool text =
        std::holds_alternative<QString>(body) || std::holds_alternative<JsonText>(body);
    throw TypeError(text ? "String" : "Null", "Map<String, dynamic>", what);
}
