#pragma once

#include <QString>

// A user the backend stand-in knows.
struct SimUser {
    QString userName;
    qint64 userId = 0;
};
