#pragma once

#include "http_request_head.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reads one HTTP/1.1 request at a time off a client's byte stream, strictly and with a limit in
// every state: the head up to maxHeadBytes, a body (no route takes one) up to maxBodyBytes and
// thrown away unkept. Bytes after the request are left to the caller for the next one.
class HttpRequestReader {
public:
    struct Limits {
        qsizetype maxHeadBytes = 16 * 1024;
        qint64 maxBodyBytes = 64 * 1024;
    };

    enum class State { Reading, Complete, Failed };

    explicit HttpRequestReader(Limits limits) : m_limits(limits) {}

    // Takes bytes of the current request from the front of data and returns how many it took:
    // none once the request is complete or has failed.
    qsizetype feed(QByteArrayView data);
    // Starts on the next request of the connection.
    void next();

    State state() const { return m_state; }
    // Whether any byte of the current request has arrived.
    bool started() const { return m_started; }
    const HttpRequestHead& head() const { return m_head; }
    // The status to answer a request that failed, and why.
    int failureStatus() const { return m_failureStatus; }
    const QString& failureReason() const { return m_failureReason; }

private:
    qsizetype feedHead(QByteArrayView data);
    void parseHead();
    bool parseRequestLine(QByteArrayView line);
    bool parseField(QByteArrayView line);
    void checkBody();
    void fail(int status, const QString& reason);

    Limits m_limits;
    State m_state = State::Reading;
    bool m_started = false;
    bool m_inBody = false;
    QByteArray m_raw;
    qint64 m_bodyLeft = 0;
    HttpRequestHead m_head;
    int m_failureStatus = 0;
    QString m_failureReason;
};
