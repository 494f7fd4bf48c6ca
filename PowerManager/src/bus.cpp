#include "bus.hpp"

#include "zandrel/error.hpp"

#include <string>

namespace zandrel::caffeine {

namespace {

// Owns a DBusError for the length of one libdbus call.
struct ErrorScope {
    DBusError error;
    ErrorScope() { dbus_error_init(&error); }
    ~ErrorScope() { dbus_error_free(&error); }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
};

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

} // namespace

void CloseConnection::operator()(DBusConnection* connection) const noexcept {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

Connection connect_session_bus() {
    ErrorScope scope;
    Connection connection(dbus_bus_get_private(DBUS_BUS_SESSION, &scope.error));
    if (dbus_error_is_set(&scope.error))
        raise(scope.error);
    if (!connection)
        throw out_of_memory("connect");
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    return connection;
}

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
        if (argument && !dbus_message_append_args(message.get(), DBUS_TYPE_BOOLEAN, &*argument,
                                                  DBUS_TYPE_INVALID))
            throw out_of_memory("append argument");
        return send(remote, message.get());
    });
}

} // namespace zandrel::caffeine
