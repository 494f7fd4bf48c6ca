// What ends a run of zandrel-pm-caffeine early, and how it is reported.
//
// Two kinds of failure travel as exceptions. A BusError is what the bus or the
// service said; the command catches it and tells the user. An Error is
// anything else (a failed write, memory running out); it ends the run through
// the frame, which writes the chain of steps it passed through to stderr.
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace caffeine {

// A failure the command cannot go on from.
struct Error {
    std::string kind;               // "OutputError", "MemoryError", ...
    std::string message;            // in the platform's words: strerror(errno)
    std::vector<std::string> steps; // innermost first: the failed operation, ..., "main"
};

// A D-Bus error: failed connect, an error reply, a lost bus.
struct BusError {
    std::string name;    // "org.freedesktop.DBus.Error.ServiceUnknown"
    std::string message; // the bus's or the service's own words
};

// An Error of `kind` carrying strerror(`err`), raised by `operation`.
Error system_error(std::string kind, int err, std::string operation);

// The Error for a libdbus or C allocation that returned nothing.
Error out_of_memory(std::string operation);

// `text` in double quotes, a newline in it shown as \n, so one step stays one
// line of the diagnostic.
std::string quoted(std::string_view text);

// Runs `body` as the step `name`: an Error passing out of it records the step,
// and running out of memory becomes a MemoryError of this step.
template <class Body>
decltype(auto) step(std::string_view name, Body&& body) {
    try {
        return body();
    } catch (Error& error) {
        error.steps.emplace_back(name);
        throw;
    } catch (const std::bad_alloc&) {
        throw out_of_memory(std::string(name));
    }
}

// Writes to standard error, e.g.
//   zandrel-pm-caffeine: error
//     in main
//     in print "Caffeine status: ON"
//   OutputError: No space left on device
// Never throws; a diagnostic that cannot be written is lost.
void report(const Error& error) noexcept;

// The same for a failure that carries no chain (memory gone even for one).
// Allocates nothing.
void report_bare(std::string_view kind, std::string_view message) noexcept;

} // namespace caffeine
