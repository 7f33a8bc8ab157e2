/*
 * Tells whether an answer is JSON and turns its bytes into a JSON value or text, reporting
 * malformed JSON as FormatException instead of Boost's error code.
 */
#include "platform/http/response_decoding.h"

#include "platform/errors/format_exception.h"

#include <boost/json/parse.hpp>

bool isJsonContentType(const QString& contentType)
{
    // "Application/JSON; charset=utf-8" becomes "application/json" here.
    const QString mimeType = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return mimeType == QLatin1String("application/json") ||
           mimeType == QLatin1String("text/json") || mimeType.endsWith(QLatin1String("+json"));
}

boost::json::value parseJsonText(std::string_view text)
{
    boost::system::error_code error;
    boost::json::value value = boost::json::parse(text, error);
    if (error)
        throw FormatException(error.message());
    return value;
}

QString decodeTextBody(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}
