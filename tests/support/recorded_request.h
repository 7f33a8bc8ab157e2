#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// How often a header occurs in a list of them, its name matched without regard to case.
int headerCount(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name);

// A request as a ScriptedHttpServer received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query, as sent
    // In order, names in the case they were sent.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // False when the server stopped reading before the body's end (NeverReadBody).
    bool bodyComplete = true;

    QByteArray path() const;
    QByteArray query() const;
    bool hasHeader(const QByteArray& name) const;
    // The first value of a header, its name matched without regard to case.
    QByteArray header(const QByteArray& name) const;
    // How often a header was sent, matched without regard to case.
    int headerCount(const QByteArray& name) const;
};
