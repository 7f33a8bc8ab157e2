/*
 * Builds the what() text of a failed request from its kind and message, and turns captured
 * exceptions back into text. The failure carries its request, any answer and any cause along, so
 * whoever catches it needs nothing else.
 */
#include "platform/http/http_failure.h"

namespace {

std::string describe(HttpFailureKind kind, const QString& message)
{
    // Both arguments go into one arg() call, so a "%1" inside the message stays as it is. A send
    // timeout with message "x" reads "HttpFailure [send timeout]: x".
    return QStringLiteral("HttpFailure [%1]: %2")
        .arg(httpFailureKindName(kind), message)
        .toStdString();
}

} // namespace

QString httpFailureKindName(HttpFailureKind kind)
{
    switch (kind) {
    case HttpFailureKind::ConnectionTimeout:
        return QStringLiteral("connection timeout");
    case HttpFailureKind::SendTimeout:
        return QStringLiteral("send timeout");
    case HttpFailureKind::ReceiveTimeout:
        return QStringLiteral("receive timeout");
    case HttpFailureKind::BadCertificate:
        return QStringLiteral("bad certificate");
    case HttpFailureKind::BadResponse:
        return QStringLiteral("bad response");
    case HttpFailureKind::Cancelled:
        return QStringLiteral("cancelled");
    case HttpFailureKind::ConnectionError:
        return QStringLiteral("connection error");
    case HttpFailureKind::Other:
        break;
    }
    return QStringLiteral("other");
}

// The base is built first, so describe() reads the message before it is moved into its member.
HttpFailure::HttpFailure(HttpFailureKind kind, HttpRequest request, QString message,
                         std::optional<HttpResponse> response, std::exception_ptr cause)
    : PlainException(describe(kind, message)), m_kind(kind), m_request(std::move(request)),
      m_message(std::move(message)), m_response(std::move(response)), m_cause(std::move(cause))
{
}

std::optional<int> HttpFailure::statusCode() const
{
    // Absent both without an answer and when the answer itself holds no status.
    return m_response ? m_response->statusCode : std::nullopt;
}

QString exceptionText(const std::exception_ptr& error)
{
    if (!error)
        return {};
    // An exception_ptr can only be inspected by rethrowing it.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
