#pragma once

#include <QByteArray>

// The status line and header fields of an HTTP/1.1 answer, for peers that write answers to the
// socket themselves: any status, any header and any framing, which a server framework would
// not allow (Qt's responder knows only the statuses of its own table).
class ResponseHead {
public:
    // An empty reason phrase stands for the usual one of the status.
    explicit ResponseHead(int status, const QByteArray& reasonPhrase = {});

    void add(const QByteArray& name, const QByteArray& value);
    // Ends with the empty line; the body, if any, follows.
    QByteArray toByteArray() const { return m_head + "\r\n"; }

    static QByteArray reasonPhrase(int status);

private:
    QByteArray m_head;
};
