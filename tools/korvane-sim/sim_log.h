#pragma once

#include <QLoggingCategory>

// The simulator's one log channel, on stderr. It carries no tokens or keys, and no password
// except the demo account's, announced once when that account is created.
Q_DECLARE_LOGGING_CATEGORY(lcSim)
