#pragma once

#include "platform/http/http_response.h"

#include <boost/json/object.hpp>

// Reads a decoded answer body as a JSON object.
class AnswerBody {
public:
    // TypeError when the body is text, empty, or JSON of another kind.
    static const boost::json::object& asObject(const HttpResponseBody& body, const char* what);
};
