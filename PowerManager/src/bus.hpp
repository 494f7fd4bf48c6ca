// The libdbus layer: one private session-bus connection and blocking method
// calls on one remote interface.
//
// Failures the bus or the service report throw BusError; a libdbus
// allocation that returns nothing throws Error "MemoryError".
#pragma once

#include <dbus/dbus.h>
#include <memory>
#include <optional>
#include <string>

namespace zandrel::caffeine {

// A D-Bus error: failed connect, an error reply, a lost bus. The command
// catches it and tells the user; it is not an Error (zandrel/error.hpp),
// which ends the run with a diagnostic.
struct BusError {
    std::string name;    // "org.freedesktop.DBus.Error.ServiceUnknown"
    std::string message; // the bus's or the service's own words
};

struct CloseConnection {
    // Closes before the last unref, as libdbus wants of a private connection.
    void operator()(DBusConnection* connection) const noexcept;
};
using Connection = std::unique_ptr<DBusConnection, CloseConnection>;

struct UnrefMessage {
    void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, UnrefMessage>;

// An object on the bus: who owns it and where. Borrows the connection.
struct RemoteObject {
    DBusConnection* connection;
    const char* bus_name;
    const char* path;
};

// A remote object seen through one of its interfaces.
struct RemoteInterface {
    RemoteObject object;
    const char* name;
};

// A private connection to the session bus, at the address libdbus would
// pick (session_address.hpp), registered with the bus; it stays open if the
// bus goes away, so a lost bus shows as a BusError of the next call.
// Connecting and authenticating together wait no longer than a call does
// (libdbus's default, 25 s): a bus that accepts the connection but does not
// authenticate it by then throws BusError org.freedesktop.DBus.Error.Timeout.
// The Hello call then has the usual reply time-out of its own.
Connection connect_session_bus();

// Neither talks to the bus.
RemoteObject remote_object(DBusConnection* connection, const char* bus_name, const char* path);
RemoteInterface bind_interface(const RemoteObject& object, const char* name);

// Calls `method`, with one BOOLEAN `argument` (0 or 1) if given, and waits
// for the reply as long as libdbus waits by default. Returns the reply; an
// error reply, a lost bus or no reply in time throws BusError.
Message call(const RemoteInterface& remote, const char* method,
             std::optional<dbus_bool_t> argument = std::nullopt);

} // namespace zandrel::caffeine
