/*
 * Keeps the login record as JSON text in the preferences and reads it back. Saving overwrites the
 * token in the text, while the caller still gets the full record. Reading parses, logs, and only
 * then decides between no record, an exception and a parsed record.
 */
#include "repositories/local_repository.h"

#include "platform/errors/format_exception.h"
#include "platform/http/secret_masking.h"
#include "platform/log/developer_log.h"
#include "services/shared_preference_service.h"
#include "wrapper/json_fields.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

QString LocalRepository::storedText(const LoginResponseWrapper& record)
{
    boost::json::object json = record.toJson();
    // Changes the JSON copy only; the record passed in keeps its token.
    json["token"] = "";
    return QString::fromStdString(boost::json::serialize(json));
}

QFuture<LoginResponseWrapper> LocalRepository::saveUserObj(const LoginResponseWrapper& record)
{
    // Captured by value, as the write may finish after the caller's record has gone.
    return m_preferences.addStringInPrefs(storedText(record)).then([record] { return record; });
}

QFuture<std::optional<LoginResponseWrapper>> LocalRepository::getUserObj()
{
    return m_preferences.getStringFromPrefs().then(
        [](const std::optional<QString>& text) -> std::optional<LoginResponseWrapper> {
            boost::system::error_code error;
            boost::json::value json;
            if (text) {
                const QByteArray utf8 = text->toUtf8();
                // Given an error code, parse() reports bad text there instead of throwing, so the
                // trace below is still written.
                json = boost::json::parse(
                    boost::json::string_view(utf8.constData(), size_t(utf8.size())), error);
            }
            // The trace shows the stored text with any token masked, even a non-empty one
            // written by an older version.
            DeveloperLog::write(QStringLiteral("userStr ") + (!text   ? QStringLiteral("null")
                                                              : error ? *text
                                                                      : maskedJsonText(json)));
            DeveloperLog::write(QStringLiteral("userStr ") +
                                (text ? QStringLiteral("String") : QStringLiteral("Null")));
            // The stored word null counts as no record. Empty text does not: it fails to parse and
            // throws below.
            if (!text || *text == QLatin1String("null"))
                return std::nullopt;
            if (error)
                throw FormatException("stored user record: " + error.message());
            return LoginResponseWrapper::fromJson(JsonFields::asObject(json, "stored user record"));
        });
}
