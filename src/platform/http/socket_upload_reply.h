#pragma once

#include "platform/http/http_answer_reader.h"

#include <QByteArrayList>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <optional>

class QSslSocket;

// One HTTP/1.1 request with a body, sent on a connection of its own and answered through the
// QNetworkReply interface, so HttpExchange treats it like the network manager's replies.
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
class SocketUploadReply : public QNetworkReply {
    Q_OBJECT
public:
    // `proxy`: the one to connect through, as RequestProxy picks it; none: no proxy configured
    // for the address can carry the connection, and the request fails as the network manager's
    // would. `maxAnswerBytes`: the most the answer may hold after its head (zero: no limit).
    // `connection`, when not null, is one opened ahead to the request's server through the same
    // proxy (connected or still connecting, with the request's TLS configuration); the reply
    // takes it over.
    SocketUploadReply(const QNetworkRequest& request, const QByteArray& method, QByteArrayList body,
                      const std::optional<QNetworkProxy>& proxy, qint64 maxAnswerBytes,
                      QSslSocket* connection = nullptr, QObject* parent = nullptr);
    ~SocketUploadReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // The request head, or an empty array when a header would break the framing.
    QByteArray requestHead(const QByteArray& method) const;
    void onConnected();
    void writeMore();
    // Reports what the peer has taken since the last report; requestSent() once it has it all.
    void reportProgress();
    void onReadyRead();
    void publishHead();
    void onSocketError();
    void finishAnswer();
    void finishWithError(NetworkError error, const QString& text);
    void endConnection();

    QSslSocket* m_socket;
    QByteArray m_requestHead;
    QByteArrayList m_body;
    qsizetype m_bodyChunk = 0;
    qint64 m_bodyOffset = 0;
    qint64 m_bodySize = 0;
    qint64 m_sent = 0;  // handed to the socket
    qint64 m_taken = 0; // acknowledged by the peer, as far as the system tells
    QTimer m_peerPoll;  // while the kernel holds body bytes it may be emptying silently
    bool m_headWritten = false;

    HttpAnswerReader m_reader;
    QByteArray m_answer; // answer body not yet read by the caller
};
