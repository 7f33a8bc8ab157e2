#pragma once

#include "config/app_config.h"
#include "platform/http/http_client.h"
#include "services/networks/http_timeouts.h"

#include <QFuture>
#include <QNetworkAccessManager>

#include <memory>

class HttpFailure;
class InterceptorHandler;

// Holds the storage client, which carries only photo uploads. It has no session handling:
// a 403 answer is an ordinary failure here.
class DioStorageBoxClientNetwork {
public:
    // HTTPS requests are verified with `tlsTrust`'s configuration (null: the default one).
    explicit DioStorageBoxClientNetwork(AppConfig config, HttpTimeouts timeouts = {},
                                        std::shared_ptr<TlsTrust> tlsTrust = {});

    std::shared_ptr<HttpClient> client;

    QFuture<void> initializeDioStorageBoxClientNetwork();
    HttpClient& currentClient() const;

    static void errorInterceptor(HttpFailure& failure, InterceptorHandler& handler);

private:
    AppConfig m_config;
    HttpTimeouts m_timeouts;
    std::shared_ptr<TlsTrust> m_tlsTrust;
    QNetworkAccessManager m_network;
};
