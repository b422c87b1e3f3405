#include "platform/logging.h"

Q_LOGGING_CATEGORY(lcCommands, "vell.commands", QtInfoMsg)
