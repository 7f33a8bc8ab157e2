#pragma once

#include <QByteArray>
#include <QString>

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <optional>

// Typed reads of JSON members. A member that breaks its rule raises TypeError (a program
// fault), so a malformed answer can never be mistaken for a valid record.
class JsonFields {
public:
    static QString requiredText(const boost::json::object& object, const char* key);
    static std::optional<QString> optionalText(const boost::json::object& object, const char* key);
    // Large texts (a photo as base64) stay as their UTF-8 bytes to avoid a 2x copy.
    static std::optional<QByteArray> optionalTextBytes(const boost::json::object& object,
                                                       const char* key);
    static std::optional<bool> optionalBool(const boost::json::object& object, const char* key);
    // A JSON number; a fraction is cut toward zero (42.0 and 42.9 give 42).
    static qint64 requiredInteger(const boost::json::object& object, const char* key);
    // Absent for a missing key or null; a JSON object otherwise.
    static const boost::json::object* optionalObject(const boost::json::object& object,
                                                     const char* key);
    // Throws TypeError when the value is not a JSON object.
    static const boost::json::object& asObject(const boost::json::value& value, const char* where);

    static boost::json::string toJson(const QString& text);
    static boost::json::value toJson(const std::optional<QString>& text);
    static QString toQString(const boost::json::string& text);

    static const char* kindName(const boost::json::value& value);
};
