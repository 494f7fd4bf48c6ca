// Where the session bus is, found by libdbus's own rules for DBUS_BUS_SESSION.
#pragma once

#include <string>

namespace zandrel::caffeine {

// The session bus address, the first of:
//   DBUS_SESSION_BUS_ADDRESS, when set and not empty;
//   unix:path=$XDG_RUNTIME_DIR/bus (escaped), when that is a socket, not a
//     symlink, owned by the real user;
//   autolaunch:
// The environment is not read in a set-user-ID or set-group-ID run.
// Throws Error "MemoryError" when libdbus cannot escape the path.
std::string session_bus_address();

} // namespace zandrel::caffeine
