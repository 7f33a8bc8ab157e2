/*
 * Keeps at most one prepared connection per server and proxy, each on its own thread, until a
 * request takes it or it expires. open() files an entry under the key from serverOf(), take()
 * finds it by the same key and removes it, and drop() ends one that is spent, too old or being
 * replaced. The list and the timer belong to this object's thread; opening is posted to the
 * connection's thread, and spent() comes back queued.
 */
#include "platform/http/prepared_connections.h"

#include "platform/http/prepared_connection.h"
#include "platform/http/request_proxy.h"

#include <QThread>

#include <algorithm>

PreparedConnections::PreparedConnections(QObject* parent) : QObject(parent)
{
    // Single-shot, because it is armed anew for the nearest expiry and rests while nothing is
    // held.
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, &PreparedConnections::dropExpired);
}

PreparedConnections::~PreparedConnections()
{
    // Dropped ones may still be closing; a thread must have ended before it is deleted.
    for (const Prepared& prepared : std::as_const(m_prepared))
        prepared.connection->disconnect(this);
    const QList<QThread*> threads = findChildren<QThread*>(Qt::FindDirectChildrenOnly);
    for (QThread* thread : threads) {
        thread->quit();
        // wait() returns once the thread has ended, after the deferred deletion of its connection
        // has run there.
        thread->wait();
    }
}

QString PreparedConnections::serverOf(const QUrl& url, const QNetworkProxy& proxy)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    // HTTPS to one host without a port and with :443 share a key. The proxy is part of it, since a
    // connection made through one proxy cannot serve a request meant for another.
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
        // A usable connection stays, its age unchanged; a spent or expired one is dropped to free
        // the key.
        if (isUsable(*it))
            return;
        drop(it->connection);
    }

    // The thread the request taking the connection over will run on, hence its name.
    auto* thread = new QThread(this);
    thread->setObjectName(QStringLiteral("upload"));
    auto* connection = new PreparedConnection(url, tls, proxy);
    // The connection was created without a parent because moveToThread() refuses an object that
    // has one; the thread's end deletes it instead.
    connection->moveToThread(thread);
    // Closes the socket too, unless a request has taken it.
    connect(thread, &QThread::finished, connection, &QObject::deleteLater);
    // spent() is emitted on the connection's thread. With this object as context, the lambda is
    // queued to its thread, the one that may change m_prepared.
    connect(connection, &PreparedConnection::spent, this, [this, connection] { drop(connection); });

    Prepared prepared;
    prepared.connection = connection;
    prepared.thread = thread;
    prepared.age.start();
    prepared.maxIdle = maxIdle;
    m_prepared.insert(server, prepared);
    // Restarted only if this entry expires before the timer fires: with 10 s left, a maxIdle of 5
    // s restarts it, while 15 s leaves it to dropExpired() to arm again.
    if (!m_expiry.isActive() || m_expiry.remainingTimeAsDuration() > maxIdle)
        m_expiry.start(maxIdle);

    thread->start();
    // Queued, so open() runs in the new thread's event loop and creates the socket there.
    QMetaObject::invokeMethod(connection, &PreparedConnection::open, Qt::QueuedConnection);
}

PreparedConnection* PreparedConnections::take(const QUrl& url, const QNetworkProxy& proxy)
{
    const auto it = m_prepared.find(serverOf(url, proxy));
    if (it == m_prepared.end())
        return nullptr;
    PreparedConnection* connection = it->connection;
    if (!isUsable(*it)) {
        drop(connection);
        return nullptr;
    }
    // Out of the list, the connection is beyond the reach of expiry and drop(). Its thread keeps
    // running, as takeSocket() must be called there.
    m_prepared.erase(it);
    connection->disconnect(this);
    return connection;
}

bool PreparedConnections::isUsable(const Prepared& prepared)
{
    return !prepared.age.hasExpired(prepared.maxIdle.count()) && !prepared.connection->isSpent();
}

void PreparedConnections::drop(PreparedConnection* connection)
{
    const auto it =
        std::find_if(m_prepared.begin(), m_prepared.end(),
                     [connection](const Prepared& p) { return p.connection == connection; });
    // A queued spent() or a second drop may name a connection that is no longer listed; the
    // pointer is only compared until it is found.
    if (it == m_prepared.end())
        return;
    // Read before erase(), which invalidates the iterator. quit() merely asks the thread to end,
    // so dropping does not block.
    QThread* thread = it->thread;
    m_prepared.erase(it);
    connection->disconnect(this);
    // Its end deletes the connection and its socket there, then the thread here.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->quit();
}

void PreparedConnections::dropExpired()
{
    std::chrono::milliseconds next{0};
    // values() returns a copy, so drop() can erase from m_prepared during the loop.
    for (const Prepared& prepared : m_prepared.values()) {
        // With a maxIdle of 15 s and ages of 15 s and 9 s, the first is dropped and the timer
        // restarts with 6 s. If next stays 0, nothing is left to wait for and the timer stays off.
        const auto left = prepared.maxIdle - std::chrono::milliseconds(prepared.age.elapsed());
        if (left.count() <= 0)
            drop(prepared.connection);
        else if (next.count() == 0 || left < next)
            next = left;
    }
    if (next.count() > 0)
        m_expiry.start(next);
}
