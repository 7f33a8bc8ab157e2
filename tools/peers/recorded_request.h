#pragma once

#include "peers/request_head.h"

#include <QByteArray>

// A request as a ScriptedHttpServer received it: its head and its body.
struct RecordedRequest : RequestHead {
    QByteArray body;
    // False when the server stopped reading before the body's end (NeverReadBody).
    bool bodyComplete = true;
};
