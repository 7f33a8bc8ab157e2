#pragma once

#include "peers/scripted_http_server.h"
#include "platform/http/http_client.h"
#include "platform/http/http_exchange.h"
#include "support/future_outcome.h"

#include <QNetworkAccessManager>
#include <QStringList>

#include <boost/json/serialize.hpp>

#include <memory>

using Outcome = std::shared_ptr<FutureOutcome<HttpResponse>>;

// What the HTTP client tests share: a network manager and a scripted server on 127.0.0.1, made
// afresh for each test function, and the ways to send through a client. A second base of the
// test class: its init() calls startPeers(), its cleanup() stopPeers().
class HttpClientFixture {
protected:
    // context: the test object, which the outcomes' continuations are bound to.
    explicit HttpClientFixture(QObject* context) : m_context(context) {}

    bool startPeers()
    {
        m_network = new QNetworkAccessManager(m_context);
        m_server = new ScriptedHttpServer(m_context);
        return m_server->isListening();
    }
    void stopPeers()
    {
        delete m_network;
        delete m_server;
    }

    Outcome send(HttpClient& client, HttpRequest request)
    {
        return watchFuture(client.send(std::move(request)), m_context);
    }
    Outcome post(HttpClient& client, const QUrl& url, HttpBody body = {},
                 const HttpHeaders& extra = {})
    {
        return watchFuture(client.post(url, std::move(body), extra), m_context);
    }
    int exchangesAlive() const
    {
        return m_network->findChildren<HttpExchange*>(Qt::FindDirectChildrenOnly).size();
    }

    // "Name: value" sets a header, a bare "Name" sets it with an absent value.
    static HttpHeaders headersFrom(const QStringList& specs)
    {
        HttpHeaders headers;
        for (const QString& spec : specs) {
            const qsizetype colon = spec.indexOf(QLatin1String(": "));
            if (colon < 0)
                headers.set(spec, std::nullopt);
            else
                headers.set(spec.left(colon), spec.mid(colon + 2));
        }
        return headers;
    }

    static QString bodyText(const HttpResponseBody& body)
    {
        if (const auto* json = std::get_if<boost::json::value>(&body))
            return QStringLiteral("json:") + QString::fromStdString(boost::json::serialize(*json));
        if (const auto* text = std::get_if<QString>(&body))
            return QStringLiteral("text:") + *text;
        return QStringLiteral("none");
    }

    QNetworkAccessManager* m_network = nullptr;
    ScriptedHttpServer* m_server = nullptr;

private:
    QObject* m_context;
};
