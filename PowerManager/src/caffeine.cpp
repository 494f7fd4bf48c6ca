// zandrel-pm-caffeine: switches the Caffeine mode of the power manager
//
// Words:
//   toggle   switch Caffeine mode over and show the new state
//   status   show whether Caffeine mode is on
//   on       switch Caffeine mode on
//   off      switch Caffeine mode off

#include "caffeine.hpp"

#include "bus.hpp"
#include "lower.hpp"
#include "output.hpp"
#include "reply.hpp"
#include "zandrel/error.hpp"

#include <string>
#include <string_view>

namespace zandrel::caffeine {

namespace {

constexpr const char* BUS_NAME = "com.morvexworks.Zandrel.Caffeine";
constexpr const char* OBJECT_PATH = "/com/morvexworks/Zandrel/Caffeine";
constexpr const char* INTERFACE_NAME = BUS_NAME;

constexpr std::string_view USAGE = "Usage: zandrel-pm-caffeine [toggle|status|on|off]";
constexpr std::string_view HINT = "\nMake sure zandrel-pm is running!";

const char* on_off(bool state) {
    return state ? "ON" : "OFF";
}

} // namespace

// Connects, lower-cases the first word and makes at most one method call for it. A BusError ends
// in the handler below with status 1, while an Error passes through to the caller.
int main(const std::span<const char* const> args) {
    try {
        // Comes before the words are looked at, so without a session bus even a run with no word
        // ends in the BusError handler, not at the usage line. The remote object and interface
        // below borrow this connection.
        const Connection bus = connect_session_bus();
        const RemoteObject caffeine = remote_object(bus.get(), BUS_NAME, OBJECT_PATH);
        const RemoteInterface caffeine_iface = bind_interface(caffeine, INTERFACE_NAME);

        // args[0] is the program's name, so args[1] needs a size of 2. Words after it are ignored.
        if (args.size() < 2) {
            print(USAGE);
            return 1;
        }
        const std::string_view word = args[1];
        // "ON" and "On" both match "on" below; the step name keeps the word as typed.
        const std::string command =
            step("lower-case " + quoted(word), [&] { return lower_case(word); });

        if (command == "toggle") {
            // The state shown comes from the service's reply, not from a state remembered here.
            const Message result = call(caffeine_iface, "Toggle");
            print(std::string("Caffeine toggled. New status: ") +
                  on_off(truth_value(result.get())));
        } else if (command == "status") {
            const Message status = call(caffeine_iface, "GetStatus");
            print(std::string("Caffeine status: ") + on_off(truth_value(status.get())));
        } else if (command == "on") {
            // The reply is freed unread. A failed call throws, so the line below appears only
            // after a reply without error.
            call(caffeine_iface, "SetStatus", TRUE);
            print("Caffeine turned ON");
        } else if (command == "off") {
            call(caffeine_iface, "SetStatus", FALSE);
            print("Caffeine turned OFF");
        } else {
            print("Unknown command: " + command);
            print(USAGE);
            return 1;
        }
        return 0;
    } catch (const BusError& error) {
        print("Error: " + error.name + ": " + error.message);
        print(HINT);
        return 1;
    }
}

} // namespace zandrel::caffeine
