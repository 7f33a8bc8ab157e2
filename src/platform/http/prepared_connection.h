#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include <atomic>

class QSslSocket;

// One connection opened ahead (see PreparedConnections), living on a thread of its own that the
// request taking it over then runs on: its name lookup and TCP and TLS handshakes cost the
// window's thread nothing, and the socket never has to change threads.
//
// It is spent once it fails (a certificate that does not verify included), the server closes it
// or sends anything unasked.
class PreparedConnection : public QObject {
    Q_OBJECT
public:
    // Created on any thread; moved to its own before open() runs there.
    PreparedConnection(QUrl url, QSslConfiguration tls, QNetworkProxy proxy);

    // Its thread only.
    void open();
    // Its thread only: the socket, connected or still connecting, without a parent; null when
    // it is spent or already taken.
    QSslSocket* takeSocket();

    // Any thread.
    bool isSpent() const { return m_spent.load(std::memory_order_acquire); }

signals:
    // Emitted on its thread, once.
    void spent();

private:
    void markSpent();

    QUrl m_url;
    QSslConfiguration m_tls;
    QNetworkProxy m_proxy;
    QSslSocket* m_socket = nullptr; // a child until taken
    std::atomic<bool> m_spent{false};
};
