#pragma once

#include <QByteArrayList>
#include <QNetworkProxy>
#include <QNetworkReply>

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
// header.
class SocketUploadReply : public QNetworkReply {
    Q_OBJECT
public:
    // `connection`, when not null, is one opened ahead to the request's server (connected or
    // still connecting, with the request's TLS configuration); the reply takes it over.
    SocketUploadReply(const QNetworkRequest& request, const QByteArray& method, QByteArrayList body,
                      const QNetworkProxy& proxy, QSslSocket* connection = nullptr,
                      QObject* parent = nullptr);
    ~SocketUploadReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class ChunkStep { Size, Data, DataEnd, Trailer };

    // The request head, or an empty array when a header would break the framing.
    QByteArray requestHead(const QByteArray& method) const;
    void onConnected();
    void writeMore();
    void onReadyRead();
    void onSocketError();
    // False until a whole answer head has arrived; interim (1xx) heads are skipped.
    bool readHead();
    bool parseHead(const QByteArray& head);
    void readBody();
    bool readChunked();
    void takeBody(qint64 length);
    void finishAnswer();
    void finishWithError(NetworkError error, const QString& text);
    void endConnection();

    QSslSocket* m_socket;
    QByteArray m_requestHead;
    QByteArrayList m_body;
    qsizetype m_bodyChunk = 0;
    qint64 m_bodyOffset = 0;
    qint64 m_bodySize = 0;
    qint64 m_sent = 0;
    bool m_headWritten = false;

    QByteArray m_received; // not yet parsed
    QByteArray m_answer;   // answer body not yet read by the caller
    bool m_headRead = false;
    bool m_headOnly = false;
    Framing m_framing = Framing::None;
    ChunkStep m_chunkStep = ChunkStep::Size;
    qint64 m_remaining = 0; // of the declared length, or of the current chunk
};
