#pragma once

#include <QByteArray>
#include <QString>

#include <boost/json/value.hpp>

#include <string_view>

// JSON answers of this size or more are decoded on a worker thread, so a large photo answer
// does not stall the user interface.
inline constexpr qint64 kOffThreadJsonDecodeSize = 51200;

// "application/json", "text/json" and any "+json" type, parameters ignored.
bool isJsonContentType(const QString& contentType);
// The default JSON decoder; throws FormatException on malformed text.
boost::json::value parseJsonText(std::string_view text);
// UTF-8 text with malformed bytes replaced.
QString decodeTextBody(const QByteArray& bytes);
