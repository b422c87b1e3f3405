#pragma once
// The categories the program's window logs to; see core/logging.h for the rules.

#include "platform/logging.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSession) // start, quit, signals, session end
