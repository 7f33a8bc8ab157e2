#pragma once

#include <QByteArrayList>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <optional>
#include <utility>

class PreparedConnection;
class QThread;
class SocketUploadWorker;

// One HTTP/1.1 request, mostly with a body, sent on a connection of its own and answered through
// the QNetworkReply interface, so HttpExchange treats it like the network manager's replies.
//
// The network manager hands an upload to its HTTP thread 16 KiB per queued round trip between
// threads, which makes a photo's upload several times slower than the line. Here the body's
// shared buffers are written straight to the socket, a few TLS records ahead of the kernel.
//
// The connection is closed after the answer, whatever the request's "Connection" header
// said, and the request is never sent twice. Certificates are verified with the request's TLS
// configuration; a header holding a line break fails the request instead of going out as a second
// header. The answer is read by HttpAnswerReader, strictly and within limits.
//
// Upload progress counts the body bytes the peer has acknowledged where the system tells
// (SocketSendQueue), not those handed to the kernel: a send buffer of megabytes empties in
// bursts on a slow link, so the handed-over count stands still for seconds while the peer reads
// steadily, and reaches the end long before the peer has the body.
//
// The socket (handshakes, encryption, writing, reading the answer) runs on a thread of the reply's
// own (SocketUploadWorker): encrypting a photo took most of an upload's time on the window's
// thread. This object stays on the caller's thread and is fed by queued signals; once it has
// finished or been aborted it ignores whatever the worker still sends. The answer's body arrives
// whole, just before finished(), and can be taken without a copy (takeAnswer()); until then
// downloadProgress() tells how much the worker has.
class SocketUploadReply : public QNetworkReply {
    Q_OBJECT
public:
    // `proxy`: the one to connect through, as RequestProxy picks it; none: no proxy configured
    // for the address can carry the connection, and the request fails as the network manager's
    // would. `maxAnswerBytes`: the most the answer may hold after its head (zero: no limit).
    // `connection`, when not null, is one opened ahead to the request's server through the same
    // proxy, with the request's TLS configuration (PreparedConnections::take()); the reply takes
    // it over with its thread and runs there. Should it be spent by the time the reply's thread
    // gets to it, the request opens a connection of its own as if none had been handed over.
    SocketUploadReply(const QNetworkRequest& request, const QByteArray& method, QByteArrayList body,
                      const std::optional<QNetworkProxy>& proxy, qint64 maxAnswerBytes,
                      PreparedConnection* connection = nullptr, QObject* parent = nullptr);
    ~SocketUploadReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    // The whole unread answer, shared rather than copied.
    QByteArray takeAnswer() { return std::exchange(m_answer, QByteArray()); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // The request head, or an empty array when a header would break the framing.
    QByteArray requestHead(const QByteArray& method, qint64 bodySize) const;
    void onHead(int status, const QByteArray& reason,
                const QList<QPair<QByteArray, QByteArray>>& fields);
    void finishAnswer(const QByteArray& body);
    void finishWithError(NetworkError error, const QString& text);
    // Lets the worker go; its thread ends it and the socket with it.
    void releaseWorker();

    QThread* m_thread = nullptr;
    SocketUploadWorker* m_worker = nullptr; // lives on m_thread; null once released
    QByteArray m_answer;                    // answer body not yet read by the caller
};
