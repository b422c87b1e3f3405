#pragma once
// Which desktop clipboard the program uses in this session: the Wayland one
// where the compositor lets a background program see and set it
// (data-control), else the X11 one.

#include <string>

namespace vell {

enum class ClipboardBackend { x11, wayland_data_control, none };

// Looks at the environment and, on a Wayland session, asks the compositor
// which globals it offers. Needs no GUI.
ClipboardBackend choose_clipboard_backend();

// As --version prints it; none says which display or protocol is missing.
std::string backend_name(ClipboardBackend b);
// Why no clipboard can be watched here, for a user: what is missing.
std::string no_backend_reason();
// DISPLAY is set and its X server accepts a connection.
bool x_server_reachable();

// True when the session's desktop is a Wayland compositor (X11 programs then
// run on XWayland, and key grabs only work while one of their windows has focus).
bool wayland_session();

} // namespace vell
