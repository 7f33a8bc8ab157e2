#pragma once

#include <QByteArray>

// A JSON answer handed over undecoded, for a caller that decodes it itself: a large answer
// (a photo) is then read once, on the caller's worker thread, and never copied on the way.
struct JsonText {
    QByteArray bytes;
};
