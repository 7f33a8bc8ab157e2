/*
 * Maps a captured exception to a JSON object with a success flag, a message and a code.
 * getDioException() rethrows the error to sort it by type; HTTP failures go on to fromFailure(),
 * which sorts by kind, and those with an answer go on to fromStatus(). Each path ends in result(),
 * so the three fields are present whatever went wrong.
 */
#include "services/networks/network_exceptions.h"

#include "platform/errors/plain_exception.h"
#include "platform/errors/socket_exception.h"
#include "platform/http/http_failure.h"

#include <boost/system/system_error.hpp>

#include <string>

namespace {

boost::json::object result(const std::string& message, int code)
{
    boost::json::object error;
    error["success"] = false;
    error["message"] = message;
    error["code"] = code;
    return error;
}

boost::json::object unexpected()
{
    return result("Unexpected error occurred", 500);
}

boost::json::object fromStatus(int status)
{
    // The first three statuses share a message but keep their own code: 401 gives "Unauthorised
    // request" with 401. An unlisted status such as 502 gives "Received invalid status code: 502"
    // with code 502.
    switch (status) {
    case 400:
    case 401:
    case 403:
        return result("Unauthorised request", status);
    case 404:
        return result("Not found", 404);
    case 408:
        return result("Connection request timeout", 408);
    case 409:
        return result("Error due to a conflict", 409);
    case 500:
        return result("Internal Server Error", 500);
    case 503:
        return result("Service unavailable", 503);
    default:
        return result("Received invalid status code: " + std::to_string(status), status);
    }
}

boost::json::object fromFailure(const HttpFailure& failure)
{
    const std::string sendTimeout = "Send timeout in connection with API server";
    switch (failure.kind()) {
    case HttpFailureKind::ConnectionTimeout:
        return result("Connection request timeout", 500);
    case HttpFailureKind::SendTimeout:
    case HttpFailureKind::ReceiveTimeout:
    // Failures that FailureRules::rejectAnswerless() turned into Other arrive here, so they share
    // the text and code 500 of the send and receive time-outs.
    case HttpFailureKind::Other:
        return result(sendTimeout, 500);
    case HttpFailureKind::BadCertificate:
        return result("Bad SSL Certificate", 495);
    case HttpFailureKind::BadResponse:
        // A bad-response failure can lack the response object; its status is then not consulted.
        if (!failure.response())
            return unexpected();
        // An answer without a status counts as 400.
        return fromStatus(failure.statusCode().value_or(400));
    case HttpFailureKind::Cancelled:
        return result("Request Cancelled", 500);
    case HttpFailureKind::ConnectionError:
        return result("Bad Connection Error", 502);
    }
    // Reached only if the kind is none of the values listed in the switch.
    return unexpected();
}

} // namespace

boost::json::object NetworkExceptions::getDioException(const std::exception_ptr& error) noexcept
{
    // Rethrowing a null exception pointer is undefined behaviour, so null is answered before the
    // rethrow.
    if (!error)
        return unexpected();
    // The outer try covers the handlers themselves: building the JSON allocates memory, and an
    // exception thrown inside a handler is not caught by its sibling handlers. Since the function
    // is noexcept, such an exception would otherwise end the process.
    try {
        // Handlers are tried in order, so the specific types must stay above std::exception.
        // boost::system::system_error derives from it and would be caught there if the order were
        // reversed.
        try {
            std::rethrow_exception(error);
        } catch (const HttpFailure& failure) {
            return fromFailure(failure);
        } catch (const SocketException&) {
            return result("No internet connection", 500);
        } catch (const PlainException&) {
            return unexpected();
        } catch (const boost::system::system_error&) {
            // Text that does not parse: malformed data, an expected failure.
            return unexpected();
        } catch (const std::exception& fault) {
            // Everything else is a program fault; a failed type conversion says so.
            const bool typeMismatch =
                std::string(fault.what()).find("is not a subtype of") != std::string::npos;
            // The distinction rests on the wording of what(): changing the phrase "is not a
            // subtype of" in the error type would silently turn this message into the general one.
            // The code is 500 either way.
            return result(typeMismatch ? "Unable to process the data" : "Unexpected error occurred",
                          500);
        } catch (...) {
            return unexpected();
        }
    } catch (...) {
        return unexpected();
    }
}
