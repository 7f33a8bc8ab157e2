#include "services/networks/answer_body.h"

#include "platform/errors/type_error.h"
#include "wrapper/json_fields.h"

const boost::json::object& AnswerBody::asObject(const HttpResponseBody& body, const char* what)
{
    if (const auto* value = std::get_if<boost::json::value>(&body))
        return JsonFields::asObject(*value, what);
    throw TypeError(std::holds_alternative<QString>(body) ? "String" : "Null",
                    "Map<String, dynamic>", what);
}
