/*
 * Turns a request body into the bytes to send, whole or in pieces, and measures it, each time
 * choosing by the alternative the variant holds.
 */
#include "platform/http/http_body.h"

#include <boost/json/serialize.hpp>

namespace {

// Joins several lambdas into one callable, from which std::visit picks the overload for the held
// alternative; one that no lambda accepts does not compile.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
// clang 14 (the fuzz build) does not deduce an aggregate's template arguments by itself.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

QByteArray encodeHttpBody(const HttpBody& body)
{
    return std::visit(Overloaded{
                          [](std::monostate) { return QByteArray(); },
                          [](const boost::json::value& json) {
                              return QByteArray::fromStdString(boost::json::serialize(json));
                          },
                          [](const HttpRawBody& raw) { return raw.bytes; },
                          [](const MultipartFormData& form) { return form.encode(); },
                      },
                      body);
}

QByteArrayList encodeHttpBodyChunks(const HttpBody& body)
{
    if (const auto* form = std::get_if<MultipartFormData>(&body))
        return form->encodeChunks();
    // Any other body is a single piece; no body gives one empty piece, not an empty list.
    return {encodeHttpBody(body)};
}

qint64 encodedHttpBodySize(const HttpBody& body)
{
    if (const auto* form = std::get_if<MultipartFormData>(&body))
        return form->encodedSize();
    if (const auto* raw = std::get_if<HttpRawBody>(&body))
        return raw->bytes.size();
    // JSON is serialized here just to be measured.
    return encodeHttpBody(body).size();
}

bool hasHttpBody(const HttpBody& body)
{
    // A raw body of zero bytes still counts as a body.
    return !std::holds_alternative<std::monostate>(body);
}
