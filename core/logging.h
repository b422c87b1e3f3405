#pragma once
// Diagnostics for users reporting a problem. Each folder declares the
// categories it logs to (core/, platform/logging.h, app/logging.h). Warnings,
// where something is lost, are on by default; traces (qCDebug) are switched
// on with e.g. QT_LOGGING_RULES="vell.*=true". Clipboard contents are never
// logged. Standard error is also for what a user must always see.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcClipboard) // owners that do not answer, back end choice
Q_DECLARE_LOGGING_CATEGORY(lcFiles)     // settings, dump and page file errors
