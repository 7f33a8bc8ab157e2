/*
 * Defines the simulator's log category, which leaves debug messages out unless logging rules
 * enable them.
 */
#include "sim_log.h"

Q_LOGGING_CATEGORY(lcSim, "korvane.sim", QtInfoMsg)
