#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QNetworkProxy>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <chrono>

class PreparedConnection;
class QThread;

// Connections opened ahead of a request that brings its own connection (SocketUploadReply), at
// most one per server and proxy, each handed to the first request for its server through the
// same proxy. So the TCP and TLS handshakes happen while the operator still reviews the photo,
// not after "Weiter", and on a thread of their own (PreparedConnection).
//
// A connection is closed and forgotten when it is spent, and once it has waited `maxIdle`: well
// before servers usually give up on a connection that has not sent a request, so a request is not
// written into a connection the server is just closing.
class PreparedConnections : public QObject {
    Q_OBJECT
public:
    explicit PreparedConnections(QObject* parent = nullptr);
    ~PreparedConnections() override;

    // Nothing happens when a connection to the same server through the same proxy is ready or on
    // its way. `proxy` is used as given (NoProxy: a direct connection).
    void open(const QUrl& url, const QSslConfiguration& tls, const QNetworkProxy& proxy,
              std::chrono::milliseconds maxIdle);
    // The connection to `url`'s server through `proxy`, connected or still connecting, or null.
    // The caller takes it over with its thread (connection->thread(), this object's child until
    // then), which it must end.
    PreparedConnection* take(const QUrl& url, const QNetworkProxy& proxy);

private:
    struct Prepared {
        PreparedConnection* connection = nullptr;
        QThread* thread = nullptr; // the connection's, a child of this object
        QElapsedTimer age;
        std::chrono::milliseconds maxIdle{0};
    };

    static QString serverOf(const QUrl& url, const QNetworkProxy& proxy);
    static bool isUsable(const Prepared& prepared);
    void drop(PreparedConnection* connection);
    void dropExpired();

    QHash<QString, Prepared> m_prepared;
    QTimer m_expiry;
};
