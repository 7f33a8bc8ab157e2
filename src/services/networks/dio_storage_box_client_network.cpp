/*
 * Builds and holds the HTTP client for uploads, pointed at the storage root and carrying the
 * storage key as a standing header. Initialising adds the log and failure hooks, fills in the
 * options and publishes the finished client last; until then currentClient() throws. Its failure
 * hook settles failures without an answer and lets those with a status continue.
 */
#include "services/networks/dio_storage_box_client_network.h"

#include "platform/errors/state_error.h"
#include "platform/http/error_hook.h"
#include "platform/http/http_failure.h"
#include "platform/http/interceptor_handler.h"
#include "platform/http/log_interceptor.h"
#include "platform/log/developer_log.h"
#include "platform/log/traffic_log.h"
#include "services/networks/failure_rules.h"

DioStorageBoxClientNetwork::DioStorageBoxClientNetwork(AppConfig config, HttpTimeouts timeouts,
                                                       std::shared_ptr<TlsTrust> tlsTrust)
    : m_config(std::move(config)), m_timeouts(timeouts), m_tlsTrust(std::move(tlsTrust))
{
}

QFuture<void> DioStorageBoxClientNetwork::initializeDioStorageBoxClientNetwork()
{
    DeveloperLog::write(QStringLiteral("initializeDioClientNetwork"));
    auto instance = std::make_shared<HttpClient>(&m_network);
    HttpLogItems items;
    // Request bodies are switched on in the log items here, while the JSON client switches them
    // off.
    items.requestBody = true;
    // Release builds keep only addresses, statuses and failures, and that in the log file.
    instance->addInterceptor(TrafficLog::interceptor(items));
    // The hook is a static function and needs no pointer to this holder, unlike the lambda in
    // DioClientNetwork.
    instance->addInterceptor(
        std::make_unique<ErrorHook>(&DioStorageBoxClientNetwork::errorInterceptor));
    HttpOptions options;
    options.baseUrl = m_config.storageRoot();
    options.connectTimeout = m_timeouts.connect;
    options.sendTimeout = m_timeouts.send;
    options.receiveTimeout = m_timeouts.receive;
    // Uploads get the longer overall limit, 120 s by default against 60 s for a JSON request. The
    // connect, send and receive limits are the same 30 s by default.
    options.deadline = m_timeouts.uploadDeadline;
    options.tlsTrust = m_tlsTrust;
    options.uploadOnOwnConnection = true;
    options.headers.set(QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data"));
    options.headers.set(QStringLiteral("Accept"), QStringLiteral("*/*"));
    options.headers.set(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
    // Set on the client, so upload code does not add the key itself. It is read from the
    // configuration at initialisation.
    options.headers.set(QStringLiteral("x-api-key"), m_config.storageApiKey);
    instance->setOptions(std::move(options));
    // Assigned after the options are in place, so nobody can fetch a half-configured client.
    client = std::move(instance);
    return QtFuture::makeReadyFuture();
}

HttpClient& DioStorageBoxClientNetwork::currentClient() const
{
    if (!client)
        throw StateError("The storage client has not been initialised.");
    return *client;
}

void DioStorageBoxClientNetwork::errorInterceptor(HttpFailure& failure, InterceptorHandler& handler)
{
    // True means the handler has already been given its rejection, so next() must not be called as
    // well.
    if (FailureRules::rejectAnswerless(failure, handler))
        return;
    handler.next();
}
