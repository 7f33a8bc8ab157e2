/*
 * Turns the ways an HTTP exchange can go wrong into HttpFailure values: a kind to branch on, the
 * request, a readable message and, where there is one, the response and the underlying exception.
 * Qt's network errors are sorted by isTransportError and mapped by transport, while the other
 * functions cover failures found outside Qt's error codes, such as time limits, cancellation,
 * hooks, JSON and status. Nothing is stored between calls, and the failure is returned rather than
 * thrown.
 */
#include "platform/http/exchange_failures.h"

#include "platform/errors/plain_exception.h"
#include "platform/errors/socket_exception.h"

#include <QStringList>

namespace {

QString milliseconds(std::chrono::milliseconds timeout)
{
    return QStringLiteral("%1 ms").arg(timeout.count());
}

} // namespace

bool ExchangeFailures::isTransportError(QNetworkReply::NetworkError error)
{
    // Below 200: network layer and proxy errors; 3xx codes: protocol errors. The others
    // (content and server errors) come with a complete HTTP answer, and so does the protocol
    // error Qt reports for a 400 answer.
    const int code = static_cast<int>(error);
    // This code is 302 and lies inside the protocol range below, so it has to be ruled out first;
    // otherwise a 400 answer would count as a transport error and its response would be passed
    // over.
    if (error == QNetworkReply::ProtocolInvalidOperationError)
        return false;
    // NoError is 0 and gives false. TimeoutError (4) gives true, and ContentNotFoundError (203)
    // gives false because a 404 answer did arrive.
    return (code > 0 && code < 200) || (code >= 301 && code <= 399);
}

HttpFailure ExchangeFailures::transport(const HttpRequest& request,
                                        QNetworkReply::NetworkError error, const QString& text,
                                        const QList<QSslError>& sslErrors)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError: {
        // Each certificate problem goes into the message, joined by semicolons; Qt's general text
        // stands in when the list is empty. The exception carries that general text in either
        // case.
        QStringList reasons;
        for (const QSslError& sslError : sslErrors)
            reasons.append(sslError.errorString());
        return HttpFailure(HttpFailureKind::BadCertificate, request,
                           QStringLiteral("The server's certificate was refused: ") +
                               (reasons.isEmpty() ? text : reasons.join(QStringLiteral("; "))),
                           std::nullopt,
                           std::make_exception_ptr(PlainException(text.toStdString())));
    }
    // Shares the result of the connection errors below: kind ConnectionError with a
    // SocketException inside, so code that inspects the exception can tell a network failure from
    // other PlainExceptions.
    case QNetworkReply::ContentReSendError:
        // The connection closed before the answer; the request is not sent again, since the
        // service may have acted on it already (handed out a product, fired the camera).
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpFailure(HttpFailureKind::ConnectionError, request,
                           QStringLiteral("The connection failed: ") + text, std::nullopt,
                           std::make_exception_ptr(SocketException(text.toStdString())));
    // Gets the same kind as a connect limit reported by timedOut, and like it carries no
    // exception, so a handler must not expect one for timeouts.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpFailure(HttpFailureKind::ConnectionTimeout, request,
                           QStringLiteral("The connection timed out: ") + text);
    // Takes the codes not listed above, protocol errors among them, with Qt's text unchanged.
    // OperationCanceledError would land here too as Other; only cancelled() gives the Cancelled
    // kind.
    default:
        return HttpFailure(HttpFailureKind::Other, request, text, std::nullopt,
                           std::make_exception_ptr(PlainException(text.toStdString())));
    }
}

// Names the limit that ran out and quotes its value from the request's own options, so the message
// matches what was configured for this request.
HttpFailure ExchangeFailures::timedOut(const HttpRequest& request, ExchangeTimeouts::Limit limit)
{
    const HttpOptions& options = request.options;
    switch (limit) {
    case ExchangeTimeouts::Limit::Connect:
        return HttpFailure(HttpFailureKind::ConnectionTimeout, request,
                           QStringLiteral("The connection was not open after %1")
                               .arg(milliseconds(options.connectTimeout)));
    case ExchangeTimeouts::Limit::Send:
        return HttpFailure(HttpFailureKind::SendTimeout, request,
                           QStringLiteral("Sending the request body stalled for %1")
                               .arg(milliseconds(options.sendTimeout)));
    case ExchangeTimeouts::Limit::Receive:
        return HttpFailure(HttpFailureKind::ReceiveTimeout, request,
                           QStringLiteral("Waiting for the answer took longer than %1")
                               .arg(milliseconds(options.receiveTimeout)));
    // Leaves the switch for the return below, which also gives the function a result for a value
    // outside the listed cases. The overall deadline shares the ReceiveTimeout kind, so only the
    // message tells it from a slow answer.
    case ExchangeTimeouts::Limit::Deadline:
        break;
    }
    return HttpFailure(
        HttpFailureKind::ReceiveTimeout, request,
        QStringLiteral("The request did not end within %1").arg(milliseconds(options.deadline)));
}

HttpFailure ExchangeFailures::cancelled(const HttpRequest& request)
{
    return HttpFailure(HttpFailureKind::Cancelled, request,
                       QStringLiteral("The request was cancelled"));
}

HttpFailure ExchangeFailures::noNetwork(const HttpRequest& request)
{
    return HttpFailure(HttpFailureKind::Other, request,
                       QStringLiteral("The network access manager is gone"));
}

// The limit is only quoted in the message here; comparing the size with it is up to the caller.
HttpFailure ExchangeFailures::answerTooLarge(const HttpRequest& request, qint64 maxBytes)
{
    return HttpFailure(
        HttpFailureKind::Other, request,
        QStringLiteral("The answer is larger than the limit of %1 bytes").arg(maxBytes));
}

// The response is optional because a hook can fail before an answer exists. The error is used
// twice, for the message text and as the stored exception, so a handler can still rethrow the
// original.
HttpFailure ExchangeFailures::hookFailed(const HttpRequest& request, std::exception_ptr error,
                                         std::optional<HttpResponse> response)
{
    return HttpFailure(HttpFailureKind::Other, request,
                       QStringLiteral("An interceptor failed: ") + exceptionText(error),
                       std::move(response), error);
}

// Unlike hookFailed, this needs a response, since there must be an answer to parse. It travels
// with the failure, so a handler can still look at what the service sent.
HttpFailure ExchangeFailures::invalidJson(const HttpRequest& request, std::exception_ptr error,
                                          HttpResponse response)
{
    // The answer claims JSON but is not: the caller cannot use it.
    return HttpFailure(HttpFailureKind::Other, request,
                       QStringLiteral("The answer is not valid JSON: ") + exceptionText(error),
                       std::move(response), error);
}

HttpFailure ExchangeFailures::statusOutsideRange(const HttpRequest& request, HttpResponse response)
{
    const HttpOptions& options = request.options;
    // The status code must be set, because it is dereferenced without a check. With a range of 200
    // to 299, a 404 reads "The answer's status 404 Not Found is outside the accepted range 200 to
    // 299".
    const QString message =
        QStringLiteral("The answer's status %1 %2 is outside the accepted range %3 to %4")
            .arg(*response.statusCode)
            .arg(response.statusMessage)
            .arg(options.minStatus)
            .arg(options.maxStatus);
    // The response is moved only now, after the message has read its status. No exception is
    // attached, as the exchange itself worked.
    return HttpFailure(HttpFailureKind::BadResponse, request, message, std::move(response));
}
