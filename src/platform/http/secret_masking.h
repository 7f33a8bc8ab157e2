#pragma once

#include <QString>

#include <boost/json/value.hpp>

// What the logs show in place of a secret.
inline constexpr QStringView kSecretMask = u"*****";

// "Authorization", "x-api-key" and "token", in any letter case.
bool isSecretHeader(const QString& name);
// The value as a log may show it: masked for a secret header.
QString maskedHeaderValue(const QString& name, const QString& value);
// A copy with the value of every "token" member, at any depth, replaced by the mask.
boost::json::value maskSecrets(boost::json::value value);
// Compact JSON text of maskSecrets(value).
QString maskedJsonText(const boost::json::value& value);
