#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>

class QTcpServer;

// A storage peer over TLS on 127.0.0.1 that is never the slow end of an upload: it reads each
// request's head, then drops the body as it arrives (one scratch buffer, nothing kept, nothing
// parsed beyond Content-Length) and answers the storage service's success at once. It notes
// what it saw of each request so that the benchmark can still tell a sound upload from a
// broken one; the byte-for-byte check of the body is the verifying peer's job.
class DiscardUploadPeer : public QObject {
    Q_OBJECT
public:
    struct Seen {
        QByteArray method;
        QByteArray target;
        QByteArray contentType;
        qint64 declaredLength = -1; // -1: no usable Content-Length, answered 411
        qint64 bodyBytes = 0;       // what arrived before the answer
    };

    explicit DiscardUploadPeer(const QSslConfiguration& tls, QObject* parent = nullptr);

    bool isListening() const;
    quint16 port() const;
    // The requests answered since the last call.
    QList<Seen> takeSeen();

private:
    class Connection;

    QTcpServer* m_server;
    QList<Seen> m_seen;
};
