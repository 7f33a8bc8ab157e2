#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <chrono>

// What a ScriptedHttpServer does with a request to one path: answer it, or misbehave.
struct ScriptedAnswer {
    enum class Behaviour {
        Answer,         // answer after `delay`
        NeverAnswer,    // read the request, then stay silent (receive time-outs)
        NeverReadBody,  // read the head only and stop reading (send time-outs)
        DropConnection, // close the connection instead of answering
        StallBody,      // send the head and `stallAfterBodyBytes` of the body, then nothing
        Drip,           // send the head, then the body one byte per `dripInterval`
        // answer when the test calls ScriptedHttpServer::releaseHeldAnswers(): a late answer
        // at a moment the test picks, not after a guessed delay
        HoldUntilReleased,
    };

    int status = 200;
    QByteArray reasonPhrase;                     // empty: the usual phrase for the status
    QByteArray contentType = "application/json"; // empty: no Content-Type header
    QByteArray body;
    // Sent after Content-Type and Content-Length, in order; one named like those replaces it.
    QList<QPair<QByteArray, QByteArray>> headers;
    std::chrono::milliseconds delay{0};
    Behaviour behaviour = Behaviour::Answer;
    qsizetype stallAfterBodyBytes = 0;
    std::chrono::milliseconds dripInterval{200};
    // False: no Content-Length; the body ends when the server closes the connection.
    bool declareLength = true;

    static ScriptedAnswer json(const QByteArray& body, int status = 200);
    static ScriptedAnswer text(const QByteArray& body, int status = 200,
                               const QByteArray& contentType = "text/plain; charset=utf-8");
    static ScriptedAnswer misbehave(Behaviour behaviour);
};
