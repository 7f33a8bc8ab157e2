#pragma once

#include <QNetworkProxy>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

// The proxy a connection of our own to a request's server goes through, picked as the network
// manager picks it for the same address: the manager's proxy factory or proxy when set, else
// the application's (by default the system's settings: https_proxy and the like, or the
// system's proxy configuration), the first one that can tunnel. A socket left to pick its own
// proxy asks without the address's scheme and so misses a proxy set for https only.
class RequestProxy {
public:
    // None when no proxy configured for the address can tunnel a connection.
    static std::optional<QNetworkProxy> forUrl(const QNetworkAccessManager& network,
                                               const QUrl& url);
    // Tells proxies apart for connections opened ahead: the same type, server and user.
    static QString key(const QNetworkProxy& proxy);
};
