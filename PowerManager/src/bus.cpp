#include "bus.hpp"

#include "session_address.hpp"
#include "zandrel/error.hpp"

#include <chrono>
#include <string>

namespace zandrel::caffeine {

namespace {

// libdbus's default reply time-out, as the calls get: connecting and
// authenticating together wait no longer.
constexpr std::chrono::milliseconds CONNECT_TIMEOUT{25'000};
constexpr const char* AUTHENTICATION_LATE =
    "The session bus accepted the connection but did not complete the authentication within "
    "25 seconds";

// Owns a DBusError for the length of one libdbus call.
struct ErrorScope {
    DBusError error;
    ErrorScope() { dbus_error_init(&error); }
    ~ErrorScope() { dbus_error_free(&error); }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
};

// Copies both strings into the exception before unwinding lets ErrorScope free them. A null
// message becomes empty text, since std::string can't be built from null.
[[noreturn]] void raise(const DBusError& error) {
    throw BusError{error.name, error.message ? error.message : ""};
}

Message new_call(const RemoteInterface& remote, const char* method) {
    Message message(dbus_message_new_method_call(remote.object.bus_name, remote.object.path,
                                                 remote.name, method));
    if (!message)
        throw out_of_memory("new method call");
    return message;
}

Message send(const RemoteInterface& remote, DBusMessage* message) {
    ErrorScope scope;
    Message reply(dbus_connection_send_with_reply_and_block(
        remote.object.connection, message, DBUS_TIMEOUT_USE_DEFAULT, &scope.error));
    if (dbus_error_is_set(&scope.error))
        raise(scope.error);
    if (!reply)
        throw out_of_memory("send");
    return reply;
}

struct UnrefPendingCall {
    void operator()(DBusPendingCall* pending) const noexcept { dbus_pending_call_unref(pending); }
};
using PendingCall = std::unique_ptr<DBusPendingCall, UnrefPendingCall>;

// Queued before the authentication, as dbus_bus_get_private queues its own
// Hello, so that a connection lost meanwhile fails the Hello in libdbus's own
// words, as it always did. libdbus writes none of it before the bus accepts us.
PendingCall send_hello(DBusConnection* connection) {
    const Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                     DBUS_INTERFACE_DBUS, "Hello"));
    if (!hello)
        throw out_of_memory("new Hello call");
    DBusPendingCall* pending = nullptr;
    if (!dbus_connection_send_with_reply(connection, hello.get(), &pending,
                                         DBUS_TIMEOUT_USE_DEFAULT))
        throw out_of_memory("send Hello");
    // Only a connection closed already gives none; these are libdbus's words
    // for it in a blocking call.
    if (!pending)
        throw BusError{DBUS_ERROR_DISCONNECTED, "Connection is closed"};
    return PendingCall(pending);
}

// libdbus would flush the Hello, and so wait for the authentication, with no
// time-out; here it runs against `deadline`. A lost connection is left for
// the Hello's reply to tell.
void authenticate(DBusConnection* connection, std::chrono::steady_clock::time_point deadline) {
    while (!dbus_connection_get_is_authenticated(connection)) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw BusError{DBUS_ERROR_TIMEOUT, AUTHENTICATION_LATE};
        if (!dbus_connection_read_write(connection, static_cast<int>(left.count())))
            return;
    }
}

// What dbus_bus_register does after its Hello: the reply, with the library's
// own reply time-out, gives the connection its unique name.
void take_unique_name(DBusConnection* connection, DBusPendingCall* hello) {
    dbus_pending_call_block(hello);
    const Message reply(dbus_pending_call_steal_reply(hello));
    if (!reply)
        throw out_of_memory("Hello reply");
    ErrorScope scope;
    const char* name = nullptr;
    if (dbus_set_error_from_message(&scope.error, reply.get()) ||
        !dbus_message_get_args(reply.get(), &scope.error, DBUS_TYPE_STRING, &name,
                               DBUS_TYPE_INVALID))
        raise(scope.error);
    if (!dbus_bus_set_unique_name(connection, name))
        throw out_of_memory("set unique name");
}

} // namespace

void CloseConnection::operator()(DBusConnection* connection) const noexcept {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

Connection connect_session_bus() {
    const auto deadline = std::chrono::steady_clock::now() + CONNECT_TIMEOUT;
    const std::string address = session_bus_address();
    ErrorScope scope;
    Connection connection(dbus_connection_open_private(address.c_str(), &scope.error));
    if (dbus_error_is_set(&scope.error))
        raise(scope.error);
    if (!connection)
        throw out_of_memory("connect");
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    const PendingCall hello = send_hello(connection.get());
    authenticate(connection.get(), deadline);
    take_unique_name(connection.get(), hello.get());
    return connection;
}

// Stores the pointers only: the connection and both strings must outlive the result.
RemoteObject remote_object(DBusConnection* connection, const char* bus_name, const char* path) {
    return {connection, bus_name, path};
}

RemoteInterface bind_interface(const RemoteObject& object, const char* name) {
    return {object, name};
}

Message call(const RemoteInterface& remote, const char* method,
             std::optional<dbus_bool_t> argument) {
    return step("call " + std::string(method), [&] {
        Message message = new_call(remote, method);
        // Tests whether an argument was given, not its value, so FALSE is still appended and sent.
        if (argument && !dbus_message_append_args(message.get(), DBUS_TYPE_BOOLEAN, &*argument,
                                                  DBUS_TYPE_INVALID))
            throw out_of_memory("append argument");
        return send(remote, message.get());
    });
}

} // namespace zandrel::caffeine
