/*
 * Hides secrets in what is to be logged: headers are judged by name, JSON by walking the whole
 * tree, and maskedJsonText() masks a copy, so the caller's value stays as it was.
 */
#include "platform/http/secret_masking.h"

#include <boost/json/serialize.hpp>

namespace {

void maskInPlace(boost::json::value& value)
{
    if (auto* object = value.if_object()) {
        for (auto& member : *object) {
            // The key must match exactly, in lower case, unlike the header names. A match is
            // replaced whole, whatever its type: {"token":{"a":1}} becomes {"token":"*****"}.
            if (member.key() == "token")
                member.value() = boost::json::string(kSecretMask.toString().toStdString());
            else
                maskInPlace(member.value());
        }
    } else if (auto* array = value.if_array()) {
        for (auto& element : *array)
            maskInPlace(element);
    }
}

} // namespace

bool isSecretHeader(const QString& name)
{
    return name.compare(QLatin1String("authorization"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("x-api-key"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("token"), Qt::CaseInsensitive) == 0;
}

QString maskedHeaderValue(const QString& name, const QString& value)
{
    return isSecretHeader(name) ? kSecretMask.toString() : value;
}

boost::json::value maskSecrets(boost::json::value value)
{
    maskInPlace(value);
    return value;
}

QString maskedJsonText(const boost::json::value& value)
{
    return QString::fromStdString(boost::json::serialize(maskSecrets(value)));
}
