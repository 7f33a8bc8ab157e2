/*
 * Writes each stage of a request as lines through the print function, then calls next(), so the
 * request goes on as it would without logging. Bodies first become short texts: JSON strings are
 * cut and the result is masked, while binary and multipart contents appear as sizes. A failure
 * that carries an answer shares printResponse() with the normal response path, so both obey the
 * same item switches.
 */
#include "platform/http/log_interceptor.h"

#include "platform/http/secret_masking.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString milliseconds(std::chrono::milliseconds timeout)
{
    return QStringLiteral("%1 ms").arg(timeout.count());
}

QString shortened(const QString& text, qsizetype maxLength)
{
    // Lengths count UTF-16 units. With a limit of 1000, a text of 1500 keeps its first 1000 and
    // ends with a note of 500 more characters; one of exactly 1000 is returned whole.
    if (text.size() <= maxLength)
        return text;
    return text.left(maxLength) +
           QStringLiteral("… (%1 more characters)").arg(text.size() - maxLength);
}

// A copy with every long string cut short; the copy never holds the long strings themselves.
boost::json::value shortenedStrings(const boost::json::value& value, qsizetype maxLength)
{
    if (const auto* text = value.if_string()) {
        // A cheap first test in UTF-8 bytes: a text has at least as many bytes as UTF-16 units, so
        // one that passes is short enough. A longer one is converted and measured again by
        // shortened(): 600 two-byte letters are 1200 bytes, yet come through a limit of 1000
        // uncut.
        if (qsizetype(text->size()) <= maxLength)
            return value;
        const QString whole = QString::fromUtf8(text->data(), qsizetype(text->size()));
        return boost::json::string(shortened(whole, maxLength).toStdString());
    }
    if (const auto* object = value.if_object()) {
        // Keys stay uncut, since the masking that follows goes by member name.
        boost::json::object copy;
        for (const auto& member : *object)
            copy[member.key()] = shortenedStrings(member.value(), maxLength);
        return copy;
    }
    if (const auto* array = value.if_array()) {
        // Elements keep their order and number; long strings inside nested arrays and objects are
        // reached by the recursion.
        boost::json::array copy;
        for (const auto& element : *array)
            copy.push_back(shortenedStrings(element, maxLength));
        return copy;
    }
    // Numbers, booleans and null hold no text to cut.
    return value;
}

bool isTextType(const QString& contentType)
{
    // A content type may carry parameters, as in "text/plain; charset=utf-8", so prefixes and
    // substrings are tested, not equality. "json" and "xml" may stand anywhere, which also takes
    // in types such as application/problem+json.
    const QString type = contentType.toLower();
    return type.startsWith(QLatin1String("text/")) || type.contains(QLatin1String("json")) ||
           type.contains(QLatin1String("xml")) ||
           type.startsWith(QLatin1String("application/x-www-form-urlencoded"));
}

QString describeRequestBody(const HttpBody& body, qsizetype maxLength)
{
    // Cut first, mask second: maskedJsonText() then works on the short copy and need not carry a
    // base64 photo along.
    if (const auto* json = std::get_if<boost::json::value>(&body))
        return maskedJsonText(shortenedStrings(*json, maxLength));
    if (const auto* raw = std::get_if<HttpRawBody>(&body)) {
        if (isTextType(raw->contentType))
            return shortened(QString::fromUtf8(raw->bytes), maxLength);
        // Bytes of a type not known to be text are given by size and type alone.
        return QStringLiteral("<%1 bytes of %2>").arg(raw->bytes.size()).arg(raw->contentType);
    }
    if (const auto* form = std::get_if<MultipartFormData>(&body)) {
        // Part contents can be large binary files: only their shape is logged.
        QStringList parts;
        for (const MultipartFormData::Part& part : form->parts()) {
            // A dash stands for what a part lacks: one made by addField() has neither a file name
            // nor a content type.
            parts.append(
                QStringLiteral("[name: %1, filename: %2, content type: %3, %4 bytes]")
                    .arg(part.name, part.filename.value_or(QStringLiteral("-")),
                         part.contentType.isEmpty() ? QStringLiteral("-") : part.contentType)
                    .arg(part.content.size()));
        }
        return QStringLiteral("multipart form ") + parts.join(QLatin1Char(' '));
    }
    return QStringLiteral("<none>");
}

QString describeResponseBody(const HttpResponseBody& body, qsizetype maxLength)
{
    if (const auto* json = std::get_if<boost::json::value>(&body))
        return maskedJsonText(shortenedStrings(*json, maxLength));
    if (const auto* text = std::get_if<QString>(&body))
        return shortened(*text, maxLength);
    // Undecoded, so its secrets cannot be masked: only its size is logged.
    if (const auto* json = std::get_if<JsonText>(&body))
        return QStringLiteral("<JSON text, %1 bytes>").arg(json->bytes().size());
    // The alternative left is std::monostate, the empty JSON body.
    return QStringLiteral("<none>");
}

} // namespace

LogInterceptor::LogInterceptor(PrintFunction print, HttpLogItems items)
    : m_print(std::move(print)), m_items(items)
{
}

void LogInterceptor::onRequest(HttpRequest& request, InterceptorHandler& handler)
{
    // The heading and the closing empty line are printed whatever the items say; the parts between
    // them depend on their switches.
    m_print(QStringLiteral("*** Request ***"));
    if (m_items.request) {
        const HttpOptions& options = request.options;
        m_print(QStringLiteral("uri: ") + request.url.toString());
        m_print(QStringLiteral("method: ") + QString::fromLatin1(request.method));
        m_print(request.deferJsonDecoding
                    ? QStringLiteral("decoding: JSON left to the caller, else UTF-8 text")
                    : QStringLiteral("decoding: JSON for JSON content types, else UTF-8 text"));
        // Fixed text, since HttpOptions has no redirect setting to read.
        m_print(QStringLiteral("followRedirects: no"));
        // Shows the limit in force: the request's own if it has one, else the client's, which is
        // 1048576 by default.
        m_print(QStringLiteral("maxAnswerBytes: ") +
                QString::number(request.maxAnswerBytes.value_or(options.maxAnswerBytes)));
        m_print(QStringLiteral("deadline: ") + milliseconds(options.deadline));
        m_print(QStringLiteral("persistentConnection: ") + yesNo(options.persistentConnection));
        m_print(QStringLiteral("connectTimeout: ") + milliseconds(options.connectTimeout));
        m_print(QStringLiteral("sendTimeout: ") + milliseconds(options.sendTimeout));
        m_print(QStringLiteral("receiveTimeout: ") + milliseconds(options.receiveTimeout));
        m_print(QStringLiteral("receiveDataWhenStatusError: ") +
                yesNo(options.receiveDataWhenStatusError));
        // Compact JSON keeps the annotations on one line; an empty map prints as {}.
        m_print(QStringLiteral("extra: ") +
                QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(request.extra))
                                      .toJson(QJsonDocument::Compact)));
    }
    if (m_items.requestHeaders)
        printHeaders(request.headers);
    if (m_items.requestBody) {
        m_print(QStringLiteral("data:"));
        m_print(describeRequestBody(request.body, m_items.maxTextLength));
    }
    m_print(QString());
    handler.next();
}

void LogInterceptor::onResponse(HttpResponse& response, InterceptorHandler& handler)
{
    m_print(QStringLiteral("*** Response ***"));
    printResponse(response);
    m_print(QString());
    handler.next();
}

void LogInterceptor::onError(HttpFailure& failure, InterceptorHandler& handler)
{
    // With failures switched off, the answer inside a failure goes unlogged too, but the hook
    // still passes on.
    if (m_items.failures) {
        m_print(QStringLiteral("*** HttpFailure ***"));
        m_print(QStringLiteral("uri: ") + failure.request().url.toString());
        m_print(QString::fromUtf8(failure.what()));
        // A failure may come without an answer, so the pointer is tested before it is followed.
        if (failure.response())
            printResponse(*failure.response());
        m_print(QString());
    }
    handler.next();
}

void LogInterceptor::printResponse(const HttpResponse& response)
{
    if (m_items.response) {
        m_print(QStringLiteral("uri: ") + response.url.toString());
        // The status code is optional; a dash marks a missing one.
        m_print(QStringLiteral("statusCode: ") + (response.statusCode
                                                      ? QString::number(*response.statusCode)
                                                      : QStringLiteral("-")));
        if (response.redirectTarget)
            m_print(QStringLiteral("redirect: ") + response.redirectTarget->toString());
    }
    if (m_items.responseHeaders)
        printHeaders(response.headers);
    if (m_items.responseBody) {
        m_print(QStringLiteral("Response Text:"));
        m_print(describeResponseBody(response.body, m_items.maxTextLength));
    }
}

void LogInterceptor::printHeaders(const HttpHeaders& headers)
{
    m_print(QStringLiteral("headers:"));
    for (const HttpHeaders::Entry& header : headers) {
        // An entry can exist without a value, and the value may be read only when set. Both texts
        // go into one arg() call, so a "%2" inside the name is not taken for a place marker.
        if (header.value)
            m_print(QStringLiteral(" %1: %2").arg(header.name,
                                                  maskedHeaderValue(header.name, *header.value)));
    }
}
