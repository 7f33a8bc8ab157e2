/*
 * Looks up a member by key, checks its JSON kind and returns it as a Qt or standard type, raising
 * mismatches through one shared helper. Required reads reject a missing key and null alike;
 * optional reads turn both into an empty result but still throw on a wrong kind.
 */
#include "wrapper/json_fields.h"

#include "platform/errors/type_error.h"

#include <cmath>
#include <limits>

namespace {

const boost::json::value* member(const boost::json::object& object, const char* key)
{
    return object.if_contains(key);
}

// A null pointer stands for a missing key and is reported as "Null", just like an explicit null.
// Being noreturn, it lets requiredInteger end without a return value.
[[noreturn]] void typeMismatch(const boost::json::value* value, const char* expected,
                               const char* key)
{
    throw TypeError(value ? JsonFields::kindName(*value) : "Null", expected,
                    std::string("member '") + key + "'");
}

} // namespace

const char* JsonFields::kindName(const boost::json::value& value)
{
    switch (value.kind()) {
    case boost::json::kind::null:
        return "Null";
    case boost::json::kind::bool_:
        return "bool";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
        return "int";
    case boost::json::kind::double_:
        return "double";
    case boost::json::kind::string:
        return "String";
    case boost::json::kind::array:
        return "List<dynamic>";
    case boost::json::kind::object:
        return "Map<String, dynamic>";
    }
    return "dynamic";
}

QString JsonFields::toQString(const boost::json::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

boost::json::string JsonFields::toJson(const QString& text)
{
    // The view only borrows these bytes, so the array must live until the JSON string has copied
    // them.
    const QByteArray utf8 = text.toUtf8();
    return boost::json::string(boost::json::string_view(utf8.constData(), size_t(utf8.size())));
}

boost::json::value JsonFields::toJson(const std::optional<QString>& text)
{
    // An empty optional becomes JSON null, while a present but empty text stays "".
    if (!text)
        return nullptr;
    return toJson(*text);
}

QString JsonFields::requiredText(const boost::json::object& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        typeMismatch(value, "String", key);
    return toQString(value->get_string());
}

std::optional<QString> JsonFields::optionalText(const boost::json::object& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        typeMismatch(value, "String?", key);
    return toQString(value->get_string());
}

std::optional<QByteArray> JsonFields::optionalTextBytes(const boost::json::object& object,
                                                        const char* key)
{
    const auto* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        typeMismatch(value, "String?", key);
    const auto& text = value->get_string();
    // Copies the bytes by explicit length, so the result outlives the JSON object it was read
    // from.
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<bool> JsonFields::optionalBool(const boost::json::object& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_bool())
        typeMismatch(value, "bool?", key);
    return value->get_bool();
}

qint64 JsonFields::requiredInteger(const boost::json::object& object, const char* key)
{
    const auto* value = member(object, key);
    if (value && value->is_int64())
        return value->get_int64();
    // Values above 9223372036854775807 would not fit the signed result; they skip the double
    // branch too and end in the mismatch.
    if (value && value->is_uint64() &&
        value->get_uint64() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(value->get_uint64());
    if (value && value->is_double()) {
        // Cutting comes before the range check, so -42.9 gives -42. The upper bound is exclusive
        // because 2^63 is an exact double yet one past the largest qint64, while -2^63 still fits.
        const double number = std::trunc(value->get_double());
        // Outside the 64-bit range (or NaN/inf) there is no integer to cut to.
        if (std::isfinite(number) && number >= -9.2233720368547758e18 &&
            number < 9.2233720368547758e18)
            return qint64(number);
    }
    typeMismatch(value, "int", key);
}

const boost::json::object* JsonFields::optionalObject(const boost::json::object& object,
                                                      const char* key)
{
    const auto* value = member(object, key);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_object())
        typeMismatch(value, "Map<String, dynamic>?", key);
    // Points into the caller's object, so it is valid only while that object lives unchanged.
    return &value->get_object();
}

const boost::json::object& JsonFields::asObject(const boost::json::value& value, const char* where)
{
    // There is no key here, so the caller's text in where tells the error's place.
    if (!value.is_object())
        throw TypeError(kindName(value), "Map<String, dynamic>", where);
    return value.get_object();
}
