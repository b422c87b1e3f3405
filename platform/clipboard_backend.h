#pragma once
// Which desktop clipboard the program uses in this session: the Wayland one
// where the compositor lets a background program see and set it
// (data-control), else the X11 one.

#include <string_view>

namespace vell {

enum class ClipboardBackend { x11, wayland_data_control, none };

// Looks at the environment and, on a Wayland session, asks the compositor
// which globals it offers. Needs no GUI.
ClipboardBackend choose_clipboard_backend();

// As --version prints it.
std::string_view backend_name(ClipboardBackend b);

// True when the session's desktop is a Wayland compositor (X11 programs then
// run on XWayland, and key grabs only work while one of their windows has focus).
bool wayland_session();

} // namespace vell
