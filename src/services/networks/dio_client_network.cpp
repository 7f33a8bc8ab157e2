/*
 * Builds and holds the HTTP client for JSON requests, with its options, logging and failure
 * handling. Initialising assembles a complete new client and only then puts it in place of the old
 * one, so currentClient() hands out a configured client or throws. Failures pass through
 * errorInterceptor(), which first settles those without an answer, then treats 403 as the end of
 * the session, and passes on the rest.
 */
#include "services/networks/dio_client_network.h"

#include "platform/errors/state_error.h"
#include "platform/http/error_hook.h"
#include "platform/http/http_failure.h"
#include "platform/http/interceptor_handler.h"
#include "platform/http/log_interceptor.h"
#include "platform/log/developer_log.h"
#include "platform/log/traffic_log.h"
#include "services/networks/failure_rules.h"

DioClientNetwork::DioClientNetwork(AppConfig config, HttpTimeouts timeouts,
                                   SessionExpired onSessionExpired,
                                   std::shared_ptr<TlsTrust> tlsTrust)
    : m_config(std::move(config)), m_timeouts(timeouts),
      m_onSessionExpired(std::move(onSessionExpired)), m_tlsTrust(std::move(tlsTrust))
{
}

QFuture<void> DioClientNetwork::initializeDioClientNetwork(const std::optional<QString>& token)
{
    DeveloperLog::write(QStringLiteral("initializeDioClientNetwork"));
    // Successive clients share the one network access manager, which belongs to this holder.
    auto instance = std::make_shared<HttpClient>(&m_network);
    HttpLogItems items;
    items.requestBody = false;
    // Release builds keep only addresses, statuses and failures, and that in the log file.
    instance->addInterceptor(TrafficLog::interceptor(items));
    // The hook captures this holder by pointer, so the holder must outlive the client and its
    // pending requests.
    instance->addInterceptor(
        std::make_unique<ErrorHook>([this](HttpFailure& failure, InterceptorHandler& handler) {
            errorInterceptor(failure, handler);
        }));
    instance->setOptions(setBaseOptions(token));
    // Replaced last, so a throw during the set-up above leaves the previous client in use. Code
    // that copied the old shared pointer keeps that client alive.
    client = std::move(instance);
    return QtFuture::makeReadyFuture();
}

HttpOptions DioClientNetwork::setBaseOptions(const std::optional<QString>& token) const
{
    HttpOptions options;
    options.baseUrl = m_config.backendRoot();
    options.connectTimeout = m_timeouts.connect;
    options.sendTimeout = m_timeouts.send;
    options.receiveTimeout = m_timeouts.receive;
    options.deadline = m_timeouts.requestDeadline;
    options.tlsTrust = m_tlsTrust;
    // Statuses 200 to 299 count as success, so 204 passes and 304 is a failure.
    options.minStatus = 200;
    options.maxStatus = 299;
    options.receiveDataWhenStatusError = true;
    // The token is fixed into the options here, so a changed token takes effect only through
    // another initialisation.
    options.headers =
        HttpHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                    {QStringLiteral("token"), token}};
    // The same client reaches the capture and support services over plain HTTP; the session
    // token must only ever travel to the backend.
    options.baseOriginOnlyHeaders = {QStringLiteral("token")};
    return options;
}

HttpClient& DioClientNetwork::currentClient() const
{
    if (!client)
        throw StateError("The API client has not been initialised.");
    return *client;
}

void DioClientNetwork::errorInterceptor(HttpFailure& failure, InterceptorHandler& handler)
{
    // This has to come first: it returns true whenever the status is absent, which is what makes
    // the dereference below valid.
    if (FailureRules::rejectAnswerless(failure, handler))
        return;
    // The session callback is optional, but the request is abandoned with or without it.
    if (*failure.statusCode() == 403) {
        if (m_onSessionExpired)
            m_onSessionExpired();
        handler.abandon();
        return;
    }
    handler.next();
}
