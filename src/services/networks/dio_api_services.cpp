/*
 * Sends one POST through the holder's current client and folds both ways of failing, a throw while
 * preparing and a failed future, into the same error object. Callers therefore tell success from
 * failure by the body's content.
 */
#include "services/networks/dio_api_services.h"

#include "platform/async/future_recovery.h"
#include "services/networks/dio_client_network.h"
#include "services/networks/network_exceptions.h"

QFuture<HttpResponseBody>
DioApiServices::postRequest(const QUrl& url, const std::optional<boost::json::object>& data,
                            const AnswerHandling& answer)
{
    auto errorResult = [](const std::exception_ptr& error) {
        return HttpResponseBody(boost::json::value(NetworkExceptions::getDioException(error)));
    };
    try {
        // Inside the try because currentClient() throws when no client has been built; the catch
        // below turns that into a ready error result.
        HttpClient& client = m_clientHolder.currentClient();
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        // Without data the request keeps its default body instead of an empty JSON object.
        if (data)
            request.body = boost::json::value(*data);
        request.maxAnswerBytes = answer.maxBytes;
        request.deferJsonDecoding = answer.deferJsonDecoding;
        request.ownConnection = answer.ownConnection;
        return FutureRecovery::recover(
            client.send(std::move(request)).then([](const HttpResponse& response) {
                return response.body;
            }),
            errorResult);
    } catch (...) {
        return QtFuture::makeReadyFuture(errorResult(std::current_exception()));
    }
}
