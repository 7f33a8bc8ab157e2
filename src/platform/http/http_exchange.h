#pragma once

#include "platform/http/exchange_timeouts.h"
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

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class PreparedConnections;
class QNetworkAccessManager;

// One request in flight, from the first interceptor to the caller's answer; used by
// HttpClient only. A child of the network manager, it deletes itself when the request ends.
// It keeps the time-outs (ExchangeTimeouts) and the answer size limit, and decodes the answer.
// A request is sent at most once and no redirect is followed.
class HttpExchange : public QObject {
    Q_OBJECT
public:
    // `prepared` (may be null): connections opened ahead, one of which a request with a body
    // on its own connection takes when it goes to that server.
    HttpExchange(QNetworkAccessManager* network, HttpRequest request,
                 std::vector<std::shared_ptr<HttpInterceptor>> interceptors,
                 std::shared_ptr<PreparedConnections> prepared = nullptr);
    ~HttpExchange() override;

    QFuture<HttpResponse> start();

private:
    struct DecodedBody {
        HttpResponseBody body;
        std::exception_ptr error;
    };

    void runRequestHooks();
    void dispatch();
    QNetworkReply* sendOnNetwork(QNetworkRequest& request);

    void onAnswerActivity();
    // Moves what has arrived of the answer out of the reply, piece by piece as it comes, so
    // a large answer is never copied in one long step on this thread.
    void collectAnswer();
    void checkAnswerSize();
    void abortWith(HttpFailure failure);
    void onCallerCancelled();
    void onFinished();
    // The answer's status line, headers and addresses, without its body.
    HttpResponse answerHead(int status) const;
    void decodeAnswer(HttpResponse response, QByteArray bytes);
    void decodeOffThread(HttpResponse response, const QByteArray& bytes);
    JsonDecoder jsonDecoder() const;
    // Never throws: a malformed text comes back as the error.
    static DecodedBody decodeJson(const JsonDecoder& decoder, const QByteArray& bytes);
    void onDecoded(HttpResponse response, DecodedBody decoded, const QByteArray& bytes);

    void runResponseHooks(HttpResponse response);
    void runErrorHooks(HttpFailure failure);
    // Carries out a hook's decision; true when it ended the request.
    bool endedBy(InterceptorHandler& handler);

    void complete(HttpResponse response);
    void fail(HttpFailure failure);
    void abandon();
    void release();

    QPointer<QNetworkAccessManager> m_network;
    std::shared_ptr<PreparedConnections> m_prepared;
    HttpRequest m_request;
    std::vector<std::shared_ptr<HttpInterceptor>> m_interceptors;
    QPromise<HttpResponse> m_promise;
    // Declared after the promise so it is gone before an abandoned promise cancels.
    QFutureWatcher<HttpResponse> m_callerWatch;
    QPointer<QNetworkReply> m_reply;
    ExchangeTimeouts m_timeouts;
    QList<QSslError> m_sslErrors;
    // Why this side ended the request, when it did.
    std::optional<HttpFailure> m_abortFailure;
    qint64 m_maxAnswerBytes = 0;
    QByteArray m_answer;
    // Zero for a request without a body (GET, or a POST that sends none).
    qint64 m_bodySize = 0;
    bool m_replyFinished = false;
    bool m_ended = false;
};
