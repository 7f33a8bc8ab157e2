#pragma once

#include <QByteArray>

#include <memory>
#include <utility>

// A JSON answer handed over undecoded, for a caller that decodes it itself: a large answer
// (a photo) is then read once, on the caller's worker thread, and never copied on the way.
//
// Every copy of a response body shares the one text, so the reader that decodes it can take
// it and hold the only reference: it may then reuse those tens of megabytes in place instead
// of copying out of them. Taken, the text is empty for every copy.
class JsonText {
public:
    explicit JsonText(QByteArray bytes) : m_bytes(std::make_shared<QByteArray>(std::move(bytes))) {}

    const QByteArray& bytes() const { return *m_bytes; }
    // Const because the copies share the text; taking it is the one change they all see.
    QByteArray take() const { return std::exchange(*m_bytes, QByteArray()); }

private:
    std::shared_ptr<QByteArray> m_bytes;
};
