#include "platform/http/request_proxy.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>

std::optional<QNetworkProxy> RequestProxy::forUrl(const QNetworkAccessManager& network,
                                                  const QUrl& url)
{
    const QNetworkProxyQuery query(url);
    QList<QNetworkProxy> proxies;
    if (QNetworkProxyFactory* factory = network.proxyFactory())
        proxies = factory->queryProxy(query);
    else if (network.proxy().type() != QNetworkProxy::DefaultProxy)
        proxies = {network.proxy()};
    else
        proxies = QNetworkProxyFactory::proxyForQuery(query);
    // An empty answer means a direct connection to the network manager too.
    if (proxies.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    for (const QNetworkProxy& proxy : std::as_const(proxies)) {
        // Our connection is always a tunnel (CONNECT through an HTTP proxy), never a request
        // handed to a caching proxy. Left as the default, the socket would pick one itself.
        if (proxy.type() != QNetworkProxy::DefaultProxy && proxy.isTransparentProxy())
            return proxy;
    }
    return std::nullopt;
}

QString RequestProxy::key(const QNetworkProxy& proxy)
{
    return QStringLiteral("%1:%2:%3:%4")
        .arg(int(proxy.type()))
        .arg(proxy.user(), proxy.hostName())
        .arg(proxy.port());
}
