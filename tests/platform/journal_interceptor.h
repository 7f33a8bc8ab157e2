/*
 * Each hook writes a line into a string list that several interceptors can hold at once, so the
 * list shows the order in which their hooks ran. Request hooks also leave a header on the request.
 * All three hooks then pass through decide(), which calls the handler only in the hook chosen at
 * construction and otherwise returns without touching it.
 */
#pragma once

#include "platform/http/http_interceptor.h"

#include <QStringList>

#include <memory>

// Writes each hook call into a shared journal and optionally decides in one hook.
class JournalInterceptor : public HttpInterceptor {
public:
    enum class Hook { None, Request, Response, Error };
    enum class Decision { Next, Resolve, Reject, Abandon };

    JournalInterceptor(QString name, std::shared_ptr<QStringList> journal,
                       Hook decideIn = Hook::None, Decision decision = Decision::Next)
        : m_name(std::move(name)), m_journal(std::move(journal)), m_decideIn(decideIn),
          m_decision(decision)
    {
    }

    void onRequest(HttpRequest& request, InterceptorHandler& handler) override
    {
        // The content type is read before this interceptor changes the headers. For name "a" and
        // no such header the line is "a.request -".
        m_journal->append(m_name + QStringLiteral(".request ") +
                          request.headers.value(QStringLiteral("Content-Type")).value_or("-"));
        // Set before decide(), so a response or failure made in this hook already carries the
        // header in its request.
        request.headers.set(QStringLiteral("X-Seen-By-") + m_name, QStringLiteral("yes"));
        decide(Hook::Request, handler, request, std::nullopt);
    }

    void onResponse(HttpResponse& response, InterceptorHandler& handler) override
    {
        m_journal->append(m_name + QStringLiteral(".response"));
        decide(Hook::Response, handler, response.request, response);
    }

    void onError(HttpFailure& failure, InterceptorHandler& handler) override
    {
        m_journal->append(m_name + QStringLiteral(".error ") + httpFailureKindName(failure.kind()));
        decide(Hook::Error, handler, failure.request(), failure.response());
    }

private:
    void decide(Hook hook, InterceptorHandler& handler, const HttpRequest& request,
                const std::optional<HttpResponse>& response)
    {
        // With the default Hook::None no hook matches, and the handler is never called from here.
        if (hook != m_decideIn)
            return;
        switch (m_decision) {
        case Decision::Next:
            handler.next();
            break;
        case Decision::Resolve: {
            HttpResponse made;
            made.statusCode = 299;
            made.body = QStringLiteral("made by ") + m_name;
            made.request = request;
            handler.resolve(made);
            break;
        }
        case Decision::Reject:
            // The failure keeps the response the hook was given: none from onRequest, the received
            // one from onResponse.
            handler.reject(HttpFailure(HttpFailureKind::Other, request,
                                       QStringLiteral("rejected by ") + m_name, response));
            break;
        case Decision::Abandon:
            handler.abandon();
            break;
        }
    }

    QString m_name;
    std::shared_ptr<QStringList> m_journal;
    Hook m_decideIn;
    Decision m_decision;
};
