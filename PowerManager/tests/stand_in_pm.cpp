// A stand-in for zandrel-pm on a test bus: owns the Caffeine name, writes each
// call it gets as one line to a log, and answers each method as told.
//
//   stand_in_pm --address ADDR --log FILE [--reply METHOD=ANSWER]...
//
// ANSWER is a value (bool:true, int32:2, string:TEXT, array:A,B (strings;
// "array:" is empty), variant:VALUE) or one of: none (a reply without a
// value), error:NAME:MESSAGE, exit (exits without replying), die (killed
// mid-call), hang (never replies). A method not named gets "none".
// Prints "ready" on stdout once it owns the name.
//
// Log line, tab-separated: member, interface, path, signature, then one
// field per argument (booleans as true/false).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dbus/dbus.h>
#include <map>
#include <signal.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char* kName = "com.morvexworks.Zandrel.Caffeine";

// Exits with status 2. Being noreturn, it lets signature_of end in a call to it without returning
// a value.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "stand_in_pm: %s\n", what.c_str());
    std::exit(2);
}

// Cuts off as many characters as the prefix has without comparing them, so callers test with
// starts, or through signature_of, first.
std::string after(std::string_view text, std::string_view prefix) {
    return std::string(text.substr(prefix.size()));
}

bool starts(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

// Maps an answer's prefix to its D-Bus signature. The results are string literals, so the pointer
// stays valid, and an unknown prefix ends the program through fail.
const char* signature_of(std::string_view value) {
    if (starts(value, "bool:"))
        return DBUS_TYPE_BOOLEAN_AS_STRING;
    if (starts(value, "int32:"))
        return DBUS_TYPE_INT32_AS_STRING;
    if (starts(value, "string:"))
        return DBUS_TYPE_STRING_AS_STRING;
    // The two literals join into "as", an array of strings.
    if (starts(value, "array:"))
        return DBUS_TYPE_ARRAY_AS_STRING DBUS_TYPE_STRING_AS_STRING;
    if (starts(value, "variant:"))
        return DBUS_TYPE_VARIANT_AS_STRING;
    fail("unknown answer " + std::string(value));
}

// Appends one value, choosing the branch by the first character of its signature, which is enough
// to tell "as" from "s". A variant calls this again for its content.
void append(DBusMessageIter* out, std::string_view value) {
    const char* type = signature_of(value);
    if (*type == DBUS_TYPE_BOOLEAN) {
        dbus_bool_t b = after(value, "bool:") == "true";
        dbus_message_iter_append_basic(out, DBUS_TYPE_BOOLEAN, &b);
    } else if (*type == DBUS_TYPE_INT32) {
        dbus_int32_t i = std::stoi(after(value, "int32:"));
        dbus_message_iter_append_basic(out, DBUS_TYPE_INT32, &i);
    } else if (*type == DBUS_TYPE_STRING) {
        std::string s = after(value, "string:");
        const char* p = s.c_str();
        dbus_message_iter_append_basic(out, DBUS_TYPE_STRING, &p);
    } else if (*type == DBUS_TYPE_ARRAY) {
        DBusMessageIter array;
        dbus_message_iter_open_container(out, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
        std::string items = after(value, "array:");
        // For "A,B" the first pass takes 0 to 1 and moves to 2; the second finds no comma, ends at
        // size 3 and moves to 4, which stops the loop. Empty text makes no pass, giving an empty
        // array.
        for (size_t at = 0; at < items.size();) {
            size_t end = std::min(items.find(',', at), items.size());
            std::string item = items.substr(at, end - at);
            const char* p = item.c_str();
            dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &p);
            at = end + 1;
        }
        dbus_message_iter_close_container(out, &array);
    } else {
        std::string inner = after(value, "variant:");
        DBusMessageIter variant;
        // The content's signature has to be known when the variant is opened, before anything is
        // appended. For variant:variant:int32:0 the outer one is opened with "v" and the inner
        // with "i".
        dbus_message_iter_open_container(out, DBUS_TYPE_VARIANT, signature_of(inner), &variant);
        append(&variant, inner);
        dbus_message_iter_close_container(out, &variant);
    }
}

// Builds the log line for a call. Header fields the message lacks come back as null and are
// written as "-", so the columns keep their places.
std::string describe(DBusMessage* call) {
    auto text = [](const char* s) { return std::string(s ? s : "-"); };
    std::string line =
        text(dbus_message_get_member(call)) + '\t' + text(dbus_message_get_interface(call)) + '\t' +
        text(dbus_message_get_path(call)) + '\t' + text(dbus_message_get_signature(call));
    DBusMessageIter it;
    // False means the call has no arguments, so the line ends after the signature.
    if (!dbus_message_iter_init(call, &it))
        return line;
    do {
        DBusBasicValue v{};
        const int type = dbus_message_iter_get_arg_type(&it);
        line += '\t';
        if (type == DBUS_TYPE_BOOLEAN) {
            dbus_message_iter_get_basic(&it, &v);
            line += v.bool_val ? "true" : "false";
        } else if (type == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&it, &v);
            line += v.str;
        } else {
            // Other types are logged by their type code alone, such as "i" for an int32, without
            // the value.
            line += static_cast<char>(type);
        }
    } while (dbus_message_iter_next(&it));
    return line;
}

// Answers `call` as `answer` says; returns the reply to send, or nullptr.
DBusMessage* answer(DBusConnection* bus, DBusMessage* call, const std::string& answer) {
    // The null return makes main send nothing, so the caller is left waiting while later calls are
    // still served.
    if (answer == "hang")
        return nullptr;
    if (answer == "exit") {
        // Closing is allowed only because main opened a private connection; libdbus forbids it on
        // a shared one.
        dbus_connection_close(bus);
        std::_Exit(0);
    }
    if (answer == "die")
        kill(getpid(), SIGKILL);
    if (starts(answer, "error:")) {
        std::string rest = after(answer, "error:");
        // Splits at the first colon, so the message may hold more of them: "error:a.b.C:no:
        // really" gives the name a.b.C and the message "no: really".
        size_t colon = rest.find(':');
        return dbus_message_new_error(call, rest.substr(0, colon).c_str(),
                                      rest.substr(colon + 1).c_str());
    }
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (answer != "none") {
        DBusMessageIter out;
        dbus_message_iter_init_append(reply, &out);
        append(&out, answer);
    }
    return reply;
}

} // namespace

int main(int argc, char** argv) {
    std::string address, log_path;
    std::map<std::string, std::string> answers;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view option = argv[i], value = argv[i + 1];
        if (option == "--address") {
            address = value;
        } else if (option == "--log") {
            log_path = value;
        } else if (option == "--reply" && value.find('=') != value.npos) {
            // Splits at the first '=', so the answer may itself contain one. Naming a method again
            // replaces its earlier answer.
            answers[std::string(value.substr(0, value.find('=')))] =
                value.substr(value.find('=') + 1);
        } else {
            fail("bad option " + std::string(option));
        }
    }
    // Append mode keeps the lines of an earlier run that used the same log.
    FILE* log = std::fopen(log_path.c_str(), "ae");
    if (!log)
        fail("cannot open log " + log_path);

    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    // A connection opened by address has not yet said hello to the bus, so it must be registered
    // before it can ask for a name.
    if (!bus || !dbus_bus_register(bus, &error))
        fail(std::string("connect: ") + error.message);
    // Without queueing, a name that is already taken is reported at once instead of leaving this
    // process in line for it, so any other result is fatal.
    if (dbus_bus_request_name(bus, kName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        fail("cannot own " + std::string(kName));
    std::printf("ready\n");
    // Stdout is buffered when it is a pipe, so without the flush a process waiting for "ready"
    // might not see it.
    std::fflush(stdout);

    // Blocks without a timeout until there is traffic, and returns false once the bus has
    // disconnected, which ends the program. One read can bring several messages, so the inner loop
    // empties the queue before blocking again.
    while (dbus_connection_read_write(bus, -1)) {
        while (DBusMessage* call = dbus_connection_pop_message(bus)) {
            // The bus also sends signals, such as the one for acquiring the name; those are
            // neither logged nor answered.
            if (dbus_message_get_type(call) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                std::fprintf(log, "%s\n", describe(call).c_str());
                // Flushed before answering, because "exit" and "die" end the process without
                // writing out stdio buffers and the call would be missing from the log.
                std::fflush(log);
                const char* member = dbus_message_get_member(call);
                auto told = answers.find(member ? member : "");
                DBusMessage* reply =
                    answer(bus, call, told == answers.end() ? "none" : told->second);
                if (reply) {
                    // Sending only queues the reply; the flush writes it out before the next call
                    // is handled.
                    dbus_connection_send(bus, reply, nullptr);
                    dbus_connection_flush(bus);
                    dbus_message_unref(reply);
                }
            }
            // A popped message belongs to the caller, so it is released here whether or not it was
            // answered.
            dbus_message_unref(call);
        }
    }
    return 0;
}
