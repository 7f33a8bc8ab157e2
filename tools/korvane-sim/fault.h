#pragma once

#include <QByteArray>

#include <optional>

// One injected misbehaviour of a service: another status, a delay, another body or a cut line.
struct Fault {
    std::optional<int> status;
    int delayMs = 0;
    std::optional<QByteArray> body;
    std::optional<QByteArray> contentType;
    bool drop = false;

    // A fault that answers for the service: the request is not processed (no product is taken,
    // nothing is stored), as a failing real service would not have done its work either.
    bool replacesAnswer() const { return drop || body.has_value() || (status && *status >= 300); }
};
