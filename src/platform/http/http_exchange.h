#pragma once

#include "platform/http/http_failure.h"
#include "platform/http/http_interceptor.h"
#include "platform/http/http_request.h"
#include "platform/http/http_response.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSslError>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

// One request in flight, from the first interceptor to the caller's answer; used by
// HttpClient only. A child of the network manager, it deletes itself when the request ends.
// It runs the three time-outs: connect (until the connection is open), send (while the body
// is written, restarted by each progress) and receive (from the end of the request, restarted
// by each piece of the answer).
class HttpExchange : public QObject {
    Q_OBJECT
public:
    HttpExchange(QNetworkAccessManager* network, HttpRequest request,
                 std::vector<std::shared_ptr<HttpInterceptor>> interceptors);
    ~HttpExchange() override;

    QFuture<HttpResponse> start();

private:
    struct DecodedBody {
        HttpResponseBody body;
        std::exception_ptr error;
    };

    void runRequestHooks();
    void dispatch();
    QNetworkReply* sendOnNetwork(QNetworkRequest& request, const QByteArray& payload);

    void markConnected();
    void startReceiving();
    void onUploadProgress(qint64 sent, qint64 total);
    void onAnswerActivity();
    void onTimeout(HttpFailureKind kind);
    void onCallerCancelled();
    void onFinished();
    void onDecoded(HttpResponse response, DecodedBody decoded, const QByteArray& bytes);

    void runResponseHooks(HttpResponse response);
    void runErrorHooks(HttpFailure failure);
    // Carries out a hook's decision; true when it ended the request.
    bool endedBy(InterceptorHandler& handler);
    HttpFailure hookFailure(std::exception_ptr error, std::optional<HttpResponse> response) const;
    HttpFailure transportFailure(QNetworkReply::NetworkError error, const QString& text) const;
    HttpFailure abortFailure(HttpFailureKind kind) const;

    void complete(HttpResponse response);
    void fail(HttpFailure failure);
    void abandon();
    void release();

    QPointer<QNetworkAccessManager> m_network;
    HttpRequest m_request;
    std::vector<std::shared_ptr<HttpInterceptor>> m_interceptors;
    QPromise<HttpResponse> m_promise;
    // Declared after the promise so it is gone before an abandoned promise cancels.
    QFutureWatcher<HttpResponse> m_callerWatch;
    QPointer<QNetworkReply> m_reply;
    QTimer m_connectTimer;
    QTimer m_sendTimer;
    QTimer m_receiveTimer;
    QList<QSslError> m_sslErrors;
    std::optional<HttpFailureKind> m_abortReason;
    bool m_hasBody = false;
    bool m_connected = false;
    bool m_receiving = false;
    bool m_replyFinished = false;
    bool m_ended = false;
};
