#pragma once

#include <QObject>
#include <QUrl>

#include <chrono>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// An HTTP/1.1 server on 127.0.0.1 that takes request bodies at a set pace, like an upload's
// peer behind a slow link: `bytesPerTick` off the socket every `tick`, the rest left in the
// kernel, whose receive buffer for its connections can be set. It may stop reading after some
// bytes of a body. A complete request gets a storage service's success answer, and the
// connection is closed after it.
class SlowReadingPeer : public QObject {
    Q_OBJECT
public:
    struct Pace {
        qint64 bytesPerTick = 20 * 1024;
        std::chrono::milliseconds tick{100};
        // SO_RCVBUF of every accepted connection; zero: the system's default (self-tuning).
        int receiveBufferBytes = 0;
        // Stops taking bytes once this much of a body is read; none: reads every body whole.
        std::optional<qint64> stopAfterBodyBytes;
    };

    explicit SlowReadingPeer(const Pace& pace, QObject* parent = nullptr);
    ~SlowReadingPeer() override;

    bool isListening() const;
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;

    // Of the latest request: body bytes taken off the socket so far, and whether all arrived.
    qint64 bodyBytesRead() const { return m_bodyRead; }
    bool bodyComplete() const { return m_bodyLength >= 0 && m_bodyRead >= m_bodyLength; }

private:
    void accept();
    void readTick();
    void answer();

    Pace m_pace;
    QTcpServer* m_server = nullptr;
    QTimer* m_ticker = nullptr;
    QTcpSocket* m_connection = nullptr;
    QByteArray m_head;
    qint64 m_bodyLength = -1; // -1 until the head is read
    qint64 m_bodyRead = 0;
};
