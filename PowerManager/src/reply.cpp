#include "reply.hpp"

namespace zandrel::caffeine {

namespace {

bool judge(DBusMessageIter& value) {
    const int type = dbus_message_iter_get_arg_type(&value);
    DBusBasicValue basic{};
    switch (type) {
    case DBUS_TYPE_INVALID:
        return false;
    case DBUS_TYPE_ARRAY:
    case DBUS_TYPE_STRUCT:
    case DBUS_TYPE_DICT_ENTRY: {
        DBusMessageIter inner;
        dbus_message_iter_recurse(&value, &inner);
        // Presence alone counts here: an array whose one element is false is still true.
        return dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID;
    }
    case DBUS_TYPE_VARIANT: {
        DBusMessageIter inner;
        dbus_message_iter_recurse(&value, &inner);
        // A variant adds nothing of its own, so one holding int32 0 is false.
        return judge(inner);
    }
    case DBUS_TYPE_UNIX_FD:
        // Reading it would duplicate the descriptor just to look at it.
        return true;
    }
    if (!dbus_type_is_basic(type))
        return true;
    // For string types this yields a pointer into the message, which must not be freed here.
    dbus_message_iter_get_basic(&value, &basic);
    switch (type) {
    case DBUS_TYPE_BOOLEAN:
        return basic.bool_val != 0;
    case DBUS_TYPE_BYTE:
        return basic.byt != 0;
    case DBUS_TYPE_INT16:
        return basic.i16 != 0;
    case DBUS_TYPE_UINT16:
        return basic.u16 != 0;
    case DBUS_TYPE_INT32:
        return basic.i32 != 0;
    case DBUS_TYPE_UINT32:
        return basic.u32 != 0;
    case DBUS_TYPE_INT64:
        return basic.i64 != 0;
    case DBUS_TYPE_UINT64:
        return basic.u64 != 0;
    case DBUS_TYPE_DOUBLE:
        return basic.dbl != 0.0;
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE:
        return basic.str[0] != '\0';
    }
    return true;
}

} // namespace

bool truth_value(DBusMessage* reply) {
    DBusMessageIter value;
    if (!dbus_message_iter_init(reply, &value))
        return false;
    return judge(value);
}

} // namespace zandrel::caffeine
