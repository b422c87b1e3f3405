#include "core/logging.h"

Q_LOGGING_CATEGORY(lcClipboard, "vell.clipboard", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTransfer, "vell.transfer", QtInfoMsg)
Q_LOGGING_CATEGORY(lcFiles, "vell.files", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSession, "vell.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWayland, "vell.wayland", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCommands, "vell.commands", QtInfoMsg)
