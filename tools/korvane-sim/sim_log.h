#pragma once

#include <QLoggingCategory>

// The simulator's one log channel, on stderr; it never carries passwords, tokens or keys.
Q_DECLARE_LOGGING_CATEGORY(lcSim)
