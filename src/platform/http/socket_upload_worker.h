#pragma once

#include "platform/http/http_answer_reader.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QUrl>

class PreparedConnection;
class QSslSocket;

// The socket side of a SocketUploadReply, living on the reply's worker thread: connects (or takes
// over a prepared connection), writes the head and body a few TLS records ahead of the kernel,
// reports what the peer acknowledged and reads the answer through HttpAnswerReader into one
// buffer, handed over whole at the end: a photo-sized answer then costs the window's thread
// neither copies nor first touches of fresh memory. It only talks to the reply through its
// signals, which cross to the window's thread queued.
class SocketUploadWorker : public QObject {
    Q_OBJECT
public:
    using Fields = QList<QPair<QByteArray, QByteArray>>;

    // `connection`, when not null, lives on the thread this object is to run on.
    SocketUploadWorker(QUrl url, QSslConfiguration tls, QNetworkProxy proxy, bool headOnly,
                       qint64 maxAnswerBytes, QByteArray requestHead, QByteArrayList body,
                       PreparedConnection* connection);
    ~SocketUploadWorker() override;

    // Runs on the worker thread once the object is there.
    void start();

signals:
    void encrypted();
    void sslErrors(const QList<QSslError>& errors);
    void uploadProgress(qint64 taken, qint64 total);
    void requestSent();
    void headArrived(int status, const QByteArray& reason, const Fields& fields);
    // How much of the answer's body has arrived (`total`: its declared length, or -1).
    void answerProgress(qint64 received, qint64 total);
    void answerComplete(const QByteArray& body);
    void failed(QNetworkReply::NetworkError error, const QString& text);

private:
    void onConnected();
    void writeMore();
    // Reports what the peer has taken since the last report; requestSent() once it has it all.
    void reportProgress();
    void onReadyRead();
    void gather(const QByteArrayList& pieces);
    void completeAnswer();
    void onSocketError();
    void fail(QNetworkReply::NetworkError error, const QString& text);
    void endConnection();

    QUrl m_url;
    QSslConfiguration m_tls;
    QNetworkProxy m_proxy;
    PreparedConnection* m_prepared;
    QSslSocket* m_socket = nullptr; // from start() on
    QByteArray m_requestHead;
    QByteArrayList m_body;
    qsizetype m_bodyChunk = 0;
    qint64 m_bodyOffset = 0;
    qint64 m_bodySize = 0;
    qint64 m_sent = 0;     // handed to the socket
    qint64 m_taken = 0;    // acknowledged by the peer, as far as the system tells
    qint64 m_reported = 0; // the part of m_taken reported
    QElapsedTimer m_sinceReport;
    QTimer m_peerPoll; // while the kernel holds body bytes it may be emptying silently
    bool m_headWritten = false;
    bool m_ended = false;

    qint64 m_maxAnswerBytes;
    HttpAnswerReader m_reader;
    QByteArray m_answer;
    qint64 m_answerTotal = -1;
    qint64 m_answerReported = 0;
    QElapsedTimer m_sinceAnswerReport;
};
