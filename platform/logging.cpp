/*
 * Defines the categories with debug messages off unless a rule enables them.
 */
#include "platform/logging.h"

Q_LOGGING_CATEGORY(lcCommands, "vell.commands", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTransfer, "vell.transfer", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWayland, "vell.wayland", QtInfoMsg)
