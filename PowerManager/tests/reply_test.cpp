#include "reply.hpp"

#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using Fill = void (*)(DBusMessageIter*);

// Type and T must agree in size: libdbus gets only an address and reads as many bytes from it as
// Type calls for. Taking the value as a parameter gives literals such as 0 an address to pass.
template <int Type, class T>
void put(DBusMessageIter* out, T value) {
    dbus_message_iter_append_basic(out, Type, &value);
}

// For string types libdbus wants the address of a char pointer, not the pointer itself, hence
// &text. One helper serves strings, object paths and signatures.
void put_string(DBusMessageIter* out, int type, const char* text) {
    dbus_message_iter_append_basic(out, type, &text);
}

// Opens a container of `type`, fills it, closes it.
void put_container(DBusMessageIter* out, int type, const char* signature, Fill fill) {
    // The signature names the element type of an array or the content of a variant, and must be
    // null for a struct or dict entry. A null fill leaves the container empty.
    DBusMessageIter inner;
    dbus_message_iter_open_container(out, type, signature, &inner);
    if (fill)
        fill(&inner);
    dbus_message_iter_close_container(out, &inner);
}

// Spelled with dbus_bool_t because a D-Bus boolean is read as 32 bits, wider than a C++ bool.
// Being a named function, it can serve both as a row of its own and as the content of a container.
void put_false(DBusMessageIter* out) {
    put<DBUS_TYPE_BOOLEAN, dbus_bool_t>(out, FALSE);
}
void put_true(DBusMessageIter* out) {
    put<DBUS_TYPE_BOOLEAN, dbus_bool_t>(out, TRUE);
}

struct Case {
    const char* name;
    // A plain function pointer, so a row's lambda can't capture anything and has to spell out its
    // values itself.
    Fill fill;
    bool truth;
};

// The large numbers have zeros in their low bits on purpose: 256 has a zero low byte, 65536 a zero
// low half, and 2^32 and 2^40 zero low 32 bits. A judge that read too narrow a field would call
// them false.
const Case kCases[] = {
    {"no value", [](DBusMessageIter*) {}, false},
    {"boolean false", put_false, false},
    {"boolean true", put_true, true},
    {"byte 0", [](DBusMessageIter* o) { put<DBUS_TYPE_BYTE, uint8_t>(o, 0); }, false},
    {"byte 7", [](DBusMessageIter* o) { put<DBUS_TYPE_BYTE, uint8_t>(o, 7); }, true},
    {"int16 0", [](DBusMessageIter* o) { put<DBUS_TYPE_INT16, int16_t>(o, 0); }, false},
    {"int16 -1", [](DBusMessageIter* o) { put<DBUS_TYPE_INT16, int16_t>(o, -1); }, true},
    {"uint16 256", [](DBusMessageIter* o) { put<DBUS_TYPE_UINT16, uint16_t>(o, 256); }, true},
    {"int32 0", [](DBusMessageIter* o) { put<DBUS_TYPE_INT32, int32_t>(o, 0); }, false},
    {"int32 2", [](DBusMessageIter* o) { put<DBUS_TYPE_INT32, int32_t>(o, 2); }, true},
    {"uint32 65536", [](DBusMessageIter* o) { put<DBUS_TYPE_UINT32, uint32_t>(o, 65536); }, true},
    {"int64 0", [](DBusMessageIter* o) { put<DBUS_TYPE_INT64, int64_t>(o, 0); }, false},
    {"int64 2^40", [](DBusMessageIter* o) { put<DBUS_TYPE_INT64, int64_t>(o, 1LL << 40); }, true},
    {"uint64 2^32", [](DBusMessageIter* o) { put<DBUS_TYPE_UINT64, uint64_t>(o, 1ULL << 32); },
     true},
    {"double 0", [](DBusMessageIter* o) { put<DBUS_TYPE_DOUBLE, double>(o, 0.0); }, false},
    {"double -0", [](DBusMessageIter* o) { put<DBUS_TYPE_DOUBLE, double>(o, -0.0); }, false},
    {"double 0.5", [](DBusMessageIter* o) { put<DBUS_TYPE_DOUBLE, double>(o, 0.5); }, true},
    {"empty string", [](DBusMessageIter* o) { put_string(o, DBUS_TYPE_STRING, ""); }, false},
    {"string \"false\"", [](DBusMessageIter* o) { put_string(o, DBUS_TYPE_STRING, "false"); },
     true},
    {"object path", [](DBusMessageIter* o) { put_string(o, DBUS_TYPE_OBJECT_PATH, "/"); }, true},
    {"empty signature", [](DBusMessageIter* o) { put_string(o, DBUS_TYPE_SIGNATURE, ""); }, false},
    {"signature", [](DBusMessageIter* o) { put_string(o, DBUS_TYPE_SIGNATURE, "b"); }, true},
    {"empty array", [](DBusMessageIter* o) { put_container(o, DBUS_TYPE_ARRAY, "b", nullptr); },
     false},
    {"array of one false",
     [](DBusMessageIter* o) { put_container(o, DBUS_TYPE_ARRAY, "b", put_false); }, true},
    {"empty dict", [](DBusMessageIter* o) { put_container(o, DBUS_TYPE_ARRAY, "{sb}", nullptr); },
     false},
    {"dict of one false",
     [](DBusMessageIter* o) {
         // On the wire a dict is an array of entries, so it takes three steps: the array with
         // signature {sb}, one entry inside it, then the key and value inside the entry.
         put_container(o, DBUS_TYPE_ARRAY, "{sb}", [](DBusMessageIter* dict) {
             put_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, [](DBusMessageIter* entry) {
                 put_string(entry, DBUS_TYPE_STRING, "state");
                 put_false(entry);
             });
         });
     },
     true},
    {"struct of one false",
     [](DBusMessageIter* o) { put_container(o, DBUS_TYPE_STRUCT, nullptr, put_false); }, true},
    {"variant false",
     [](DBusMessageIter* o) { put_container(o, DBUS_TYPE_VARIANT, "b", put_false); }, false},
    {"variant true", [](DBusMessageIter* o) { put_container(o, DBUS_TYPE_VARIANT, "b", put_true); },
     true},
    {"variant of variant of int32 0",
     [](DBusMessageIter* o) {
         // Makes judge recurse twice, from v to v to i, before the 0 decides.
         put_container(o, DBUS_TYPE_VARIANT, "v", [](DBusMessageIter* v) {
             put_container(v, DBUS_TYPE_VARIANT, "i",
                           [](DBusMessageIter* i) { put<DBUS_TYPE_INT32, int32_t>(i, 0); });
         });
     },
     false},
    {"unix fd",
     [](DBusMessageIter* o) {
         // The message keeps a duplicate of the descriptor.
         const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
         put<DBUS_TYPE_UNIX_FD, int>(o, fd);
         close(fd);
     },
     true},
    {"false then true judged by the first",
     [](DBusMessageIter* o) {
         // The second value is the opposite of the first, so reading the wrong one, or combining
         // both, fails one of these two rows.
         put_false(o);
         put_true(o);
     },
     false},
    {"true then false judged by the first",
     [](DBusMessageIter* o) {
         put_true(o);
         put_false(o);
     },
     true},
};

TEST(TruthValue, JudgesTheFirstValueOfEveryType) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        DBusMessage* reply = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
        ASSERT_NE(reply, nullptr);
        DBusMessageIter out;
        dbus_message_iter_init_append(reply, &out);
        c.fill(&out);
        EXPECT_EQ(zandrel::caffeine::truth_value(reply), c.truth);
        dbus_message_unref(reply);
    }
}

} // namespace
