#pragma once

#include "http_request_reader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QTcpSocket;

// One client connection of the capture service: reads a request, hands it on, and reads the
// next only once the answer has left, so answers go out in order and a client that never
// reads holds at most one answer and a few kilobytes of its own requests. Time limits close
// connections that dawdle over a request head, sit idle or stop taking their answer.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    struct Limits {
        // From a request's first byte (a new connection's start) until it is complete.
        std::chrono::milliseconds headTimeout{10000};
        // Between an answer and the first byte of the next request.
        std::chrono::milliseconds idleTimeout{30000};
        // For each piece of an answer the client takes, so a client that stops reading goes.
        std::chrono::milliseconds sendTimeout{30000};
        HttpRequestReader::Limits request;
    };

    // Answers the request at most once; the connection may be gone by then. close: the
    // connection ends after this answer whatever the request asked for.
    using Respond = std::function<void(int status, const QByteArray& body, bool close)>;
    using Handler = std::function<void(const HttpRequestHead& head, Respond respond)>;

    // Takes over socket (connected).
    HttpConnection(QTcpSocket* socket, Limits limits, Handler handler, QObject* parent = nullptr);

    // Waiting for a request or reading one: closing it loses no answer.
    bool isBetweenRequests() const { return m_state == State::Reading; }
    // How long it has been between requests (since it was accepted or last answered).
    qint64 waitingMs() const { return m_waiting.elapsed(); }
    // Closes at once; finished() follows.
    void drop();

    // The reason phrase HTTP/1.1 gives a status.
    static QByteArray reasonPhrase(int status);

signals:
    // The connection is closed; it deletes itself later.
    void finished(HttpConnection* connection);

private:
    enum class State { Reading, Answering, Sending, Closing };

    void readRequests();
    void dispatch();
    void answer(quint64 request, int status, const QByteArray& body, bool close);
    void written();
    void timedOut();
    void end();

    QTcpSocket* m_socket;
    Limits m_limits;
    Handler m_handler;
    HttpRequestReader m_reader;
    // Read off the socket but past the request being answered: the next request's start.
    QByteArray m_ahead;
    State m_state = State::Reading;
    bool m_closeAfterAnswer = false;
    bool m_idle = false;
    bool m_ended = false;
    quint64 m_request = 0;
    QTimer m_timer;
    QElapsedTimer m_waiting;
};
