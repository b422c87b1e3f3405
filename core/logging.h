#pragma once
// Diagnostics for users reporting a problem. All off by default; switch on with
// e.g. QT_LOGGING_RULES="vell.*=true". Diagnostics use qCDebug, which is off
// unless switched on; standard error is for what a user must always see.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcClipboard) // owners that do not answer, back end choice
Q_DECLARE_LOGGING_CATEGORY(lcTransfer)  // abandoned transfers, the size limit
Q_DECLARE_LOGGING_CATEGORY(lcFiles)     // settings, dump and page file errors
Q_DECLARE_LOGGING_CATEGORY(lcSession)   // start, quit, signals, session end
Q_DECLARE_LOGGING_CATEGORY(lcWayland)   // the compositor connection
Q_DECLARE_LOGGING_CATEGORY(lcCommands)  // commands from outside, shortcuts
