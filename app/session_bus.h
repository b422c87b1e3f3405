#pragma once
// Whether this session has a D-Bus session bus. Without one, libdbus (which Qt
// uses) runs dbus-launch on the first connection: some 100 ms, and a
// dbus-daemon that outlives the program.

namespace vell {

// DBUS_SESSION_BUS_ADDRESS names a bus, or a socket is at $XDG_RUNTIME_DIR/bus
// (where libdbus looks next).
bool session_bus_present();

// Where there is no session bus, points D-Bus at an address that fails at once,
// so no one in this process (Qt's accessibility bridge, its tray) starts a bus;
// said once under the logging category. Call before QApplication. Returns
// session_bus_present().
bool keep_to_session_bus();

} // namespace vell
