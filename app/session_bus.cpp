/*
 * Decides from the environment and one look at the file system whether there is a session bus, and
 * if not puts a dead address into the environment. The check knows that address again, so a later
 * call still answers no.
 */
#include "app/session_bus.h"

#include "app/logging.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace vell {

namespace {

// Fails to connect (not a directory) without asking anyone to start a bus.
constexpr const char* no_bus_address = "unix:path=/dev/null/no-session-bus";

} // namespace

bool session_bus_present()
{
    // An address that is set settles the answer; the socket is looked for only when it is unset or
    // empty.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return std::strcmp(address, no_bus_address) != 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool keep_to_session_bus()
{
    if (session_bus_present())
        return true;
    qCDebug(lcSession) << "no session bus: none is started; the portal and the tray's D-Bus host are skipped";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", no_bus_address, 1);
    return false;
}

} // namespace vell
