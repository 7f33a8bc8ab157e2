#pragma once

#include "platform/http/http_interceptor.h"

#include <QString>

#include <functional>

// Which parts of the traffic a LogInterceptor writes.
struct HttpLogItems {
    // Address, method, decoding, redirect and keep-alive settings, time-outs,
    // receiveDataWhenStatusError and the request's extra data.
    bool request = true;
    bool requestHeaders = true;
    bool requestBody = false;
    // Address, status code and redirect target.
    bool response = true;
    bool responseHeaders = true;
    bool responseBody = true;
    // Address, failure text and the answer if one arrived.
    bool failures = true;
    // A longer text (a base64 photo in a JSON member, a long plain-text body) is cut to this
    // many characters, with a note of how many were left out, so one answer cannot flood the log.
    qsizetype maxTextLength = 1000;
};

// Writes requests, answers and failures through a print function, always passing them on.
// Secret header values and "token" members of JSON bodies are masked.
class LogInterceptor : public HttpInterceptor {
public:
    using PrintFunction = std::function<void(const QString& line)>;

    explicit LogInterceptor(PrintFunction print, HttpLogItems items = {});

    void onRequest(HttpRequest& request, InterceptorHandler& handler) override;
    void onResponse(HttpResponse& response, InterceptorHandler& handler) override;
    void onError(HttpFailure& failure, InterceptorHandler& handler) override;

private:
    void printResponse(const HttpResponse& response);
    void printHeaders(const HttpHeaders& headers);

    PrintFunction m_print;
    HttpLogItems m_items;
};
