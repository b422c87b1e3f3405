#pragma once
// The categories the desktop side logs to; see core/logging.h for the rules.

#include "core/logging.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCommands) // portal shortcuts and keys, commands from outside
Q_DECLARE_LOGGING_CATEGORY(lcTransfer) // abandoned transfers, the size limit
Q_DECLARE_LOGGING_CATEGORY(lcWayland)  // the compositor connection
