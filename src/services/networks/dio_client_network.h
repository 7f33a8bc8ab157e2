#pragma once

#include "config/app_config.h"
#include "platform/http/http_client.h"
#include "platform/http/http_options.h"
#include "services/networks/http_timeouts.h"

#include <QFuture>
#include <QNetworkAccessManager>

#include <functional>

#include <memory>
#include <optional>

class HttpFailure;
class InterceptorHandler;

// Holds the API client: every JSON request (backend, capture service, support service).
// The holder lives for the whole process; the client inside is rebuilt at each sign-in.
class DioClientNetwork {
public:
    // What a 403 answer does: end the session (tell the user, back to the login).
    using SessionExpired = std::function<void()>;

    // HTTPS requests are verified with `tlsTrust`'s configuration (null: the default one).
    explicit DioClientNetwork(AppConfig config, HttpTimeouts timeouts = {},
                              SessionExpired onSessionExpired = {},
                              std::shared_ptr<TlsTrust> tlsTrust = {});

    // Unset until the first initializeDioClientNetwork().
    std::shared_ptr<HttpClient> client;

    QFuture<void> initializeDioClientNetwork(const std::optional<QString>& token);
    HttpOptions setBaseOptions(const std::optional<QString>& token) const;
    // The current client; StateError when none has been built yet.
    HttpClient& currentClient() const;

    // Connection time-outs and answerless failures become kind "other"; a 403 answer ends
    // the session and abandons the request, so its caller is never resumed.
    void errorInterceptor(HttpFailure& failure, InterceptorHandler& handler);

private:
    AppConfig m_config;
    HttpTimeouts m_timeouts;
    SessionExpired m_onSessionExpired;
    std::shared_ptr<TlsTrust> m_tlsTrust;
    QNetworkAccessManager m_network;
};
