#include "platform/http/prepared_connections.h"

#include "platform/http/request_proxy.h"

#include <QSslSocket>

#include <algorithm>

PreparedConnections::PreparedConnections(QObject* parent) : QObject(parent)
{
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, &PreparedConnections::dropExpired);
}

PreparedConnections::~PreparedConnections()
{
    // Their signals would reach a half-destroyed object while they close.
    for (const Prepared& prepared : std::as_const(m_prepared))
        prepared.socket->disconnect(this);
}

QString PreparedConnections::serverOf(const QUrl& url, const QNetworkProxy& proxy)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(port) + QStringLiteral(" via ") + RequestProxy::key(proxy);
}

void PreparedConnections::open(const QUrl& url, const QSslConfiguration& tls,
                               const QNetworkProxy& proxy, std::chrono::milliseconds maxIdle)
{
    const bool https = url.scheme() == QLatin1String("https");
    if ((!https && url.scheme() != QLatin1String("http")) || url.host().isEmpty() ||
        maxIdle.count() <= 0)
        return;
    const QString server = serverOf(url, proxy);
    if (const auto it = m_prepared.constFind(server); it != m_prepared.constEnd()) {
        if (isUsable(*it))
            return;
        drop(it->socket);
    }

    auto* socket = new QSslSocket(this);
    // A connection the server closes, or answers unasked (a time-out notice, say), is spent.
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket] { drop(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { drop(socket); });
    Prepared prepared;
    prepared.socket = socket;
    prepared.age.start();
    prepared.maxIdle = maxIdle;
    m_prepared.insert(server, prepared);
    if (!m_expiry.isActive() || m_expiry.remainingTimeAsDuration() > maxIdle)
        m_expiry.start(maxIdle);

    socket->setProxy(proxy);
    if (https) {
        socket->setSslConfiguration(tls);
        socket->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    } else {
        socket->connectToHost(url.host(), quint16(url.port(80)));
    }
}

QSslSocket* PreparedConnections::take(const QUrl& url, const QNetworkProxy& proxy)
{
    const auto it = m_prepared.find(serverOf(url, proxy));
    if (it == m_prepared.end())
        return nullptr;
    if (!isUsable(*it)) {
        drop(it->socket);
        return nullptr;
    }
    QSslSocket* socket = it->socket;
    m_prepared.erase(it);
    socket->disconnect(this);
    return socket;
}

bool PreparedConnections::isUsable(const Prepared& prepared) const
{
    const QAbstractSocket::SocketState state = prepared.socket->state();
    return !prepared.age.hasExpired(prepared.maxIdle.count()) &&
           prepared.socket->bytesAvailable() == 0 &&
           (state == QAbstractSocket::HostLookupState ||
            state == QAbstractSocket::ConnectingState || state == QAbstractSocket::ConnectedState);
}

void PreparedConnections::drop(QSslSocket* socket)
{
    const auto it = std::find_if(m_prepared.begin(), m_prepared.end(),
                                 [socket](const Prepared& p) { return p.socket == socket; });
    if (it == m_prepared.end())
        return;
    m_prepared.erase(it);
    socket->disconnect(this);
    socket->abort();
    // Later: this may run inside one of the socket's own signals.
    socket->deleteLater();
}

void PreparedConnections::dropExpired()
{
    std::chrono::milliseconds next{0};
    for (const Prepared& prepared : m_prepared.values()) {
        const auto left = prepared.maxIdle - std::chrono::milliseconds(prepared.age.elapsed());
        if (left.count() <= 0)
            drop(prepared.socket);
        else if (next.count() == 0 || left < next)
            next = left;
    }
    if (next.count() > 0)
        m_expiry.start(next);
}
