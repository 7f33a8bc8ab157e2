#pragma once

#include "platform/errors/plain_exception.h"
#include "platform/http/http_request.h"
#include "platform/http/http_response.h"

#include <QString>

#include <exception>
#include <optional>

// Why a request failed; the order is part of the contract.
enum class HttpFailureKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse,
    Cancelled,
    ConnectionError,
    Other,
};

// "connection timeout", "bad response", ...: for messages and logs.
QString httpFailureKindName(HttpFailureKind kind);

// The what() text of a captured error; empty for none.
QString exceptionText(const std::exception_ptr& error);

// A failed request: its kind, the answer if one arrived, the underlying error if any.
class HttpFailure : public PlainException {
public:
    HttpFailure(HttpFailureKind kind, HttpRequest request, QString message,
                std::optional<HttpResponse> response = std::nullopt,
                std::exception_ptr cause = nullptr);

    HttpFailureKind kind() const { return m_kind; }
    const HttpRequest& request() const { return m_request; }
    const QString& message() const { return m_message; }
    const std::optional<HttpResponse>& response() const { return m_response; }
    std::optional<int> statusCode() const;
    std::exception_ptr cause() const { return m_cause; }

private:
    HttpFailureKind m_kind;
    HttpRequest m_request;
    QString m_message;
    std::optional<HttpResponse> m_response;
    std::exception_ptr m_cause;
};
