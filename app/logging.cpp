/*
 * Defines the session log category, with debug messages off by default.
 */
#include "app/logging.h"

Q_LOGGING_CATEGORY(lcSession, "vell.session", QtInfoMsg)
