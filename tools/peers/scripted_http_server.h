#pragma once

#include "peers/recorded_request.h"
#include "peers/scripted_answer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include <optional>

class QTcpServer;
class TlsRelayLink;

// A real HTTP/1.1 server on 127.0.0.1 (an ephemeral port), plain or TLS, that answers each
// path as scripted (ScriptedAnswer) and records every request it reads. Built on the socket
// classes rather than a finished HTTP server so that it can also misbehave: answer late,
// never answer, stop reading a body, drop the connection or stall in the middle of a body.
// Connections are kept alive between requests unless the client asks to close them.
// Request bodies must carry Content-Length (chunked uploads are not understood).
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedHttpServer(QObject* parent = nullptr);
    // HTTPS, presenting the certificate of this server-side configuration.
    explicit ScriptedHttpServer(const QSslConfiguration& tls, QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http(s)://<host>:<port>" followed by pathAndQuery.
    QUrl url(const QString& pathAndQuery = QStringLiteral("/"),
             const QString& host = QStringLiteral("127.0.0.1")) const;

    // The answer for a path (without query); unscripted paths get the default answer, a 404.
    void setAnswer(const QByteArray& path, const ScriptedAnswer& answer);
    void setDefaultAnswer(const ScriptedAnswer& answer);
    ScriptedAnswer answerFor(const QByteArray& path) const;
    // Sends every answer held so far (HoldUntilReleased).
    void releaseHeldAnswers();

    QList<RecordedRequest> requests() const { return m_requests; }
    RecordedRequest lastRequest() const;
    void clearRequests() { m_requests.clear(); }
    // TLS handshakes that failed, e.g. because the client refused the certificate.
    int failedHandshakeCount() const { return m_failedHandshakeCount; }
    // Connections accepted so far (over TLS: those whose handshake succeeded).
    int connectionCount() const { return m_connectionCount; }
    // Closes every open connection, as a server does with idle ones.
    void closeConnections();

signals:
    void heldAnswersReleased();

private:
    class Connection;

    void setUp(const std::optional<QSslConfiguration>& tls);
    void acceptConnections();
    void record(const RecordedRequest& request);

    QTcpServer* m_server = nullptr;
    TlsRelayLink* m_relay = nullptr; // serves the TLS port where the process cannot
    bool m_tls = false;
    QHash<QByteArray, ScriptedAnswer> m_answers;
    ScriptedAnswer m_defaultAnswer;
    QList<RecordedRequest> m_requests;
    int m_failedHandshakeCount = 0;
    int m_connectionCount = 0;
};
