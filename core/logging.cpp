#include "core/logging.h"

// QtInfoMsg: info and warnings are shown, debug traces are not.
Q_LOGGING_CATEGORY(lcClipboard, "vell.clipboard", QtInfoMsg)
Q_LOGGING_CATEGORY(lcFiles, "vell.files", QtInfoMsg)
