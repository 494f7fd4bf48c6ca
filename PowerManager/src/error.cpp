/*
 * Builds Error values and writes them to standard error as text. An Error starts with one step,
 * its failed operation; step() appends the outer ones as it unwinds, and report() prints the
 * finished chain.
 */
#include "error.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace caffeine {

namespace {

constexpr std::string_view HEADING = "zandrel-pm-caffeine: error\n";

// Best effort: stderr is the last place to say anything, so a failure here
// has nowhere to go.
void write_stderr(std::string_view text) noexcept {
    // write() may take only part of the text, so the loop drops what was written and goes on with
    // the rest.
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

} // namespace

Error system_error(std::string kind, int err, std::string operation) {
    return Error{std::move(kind), std::strerror(err), {std::move(operation)}};
}

Error out_of_memory(std::string operation) {
    // Uses ENOMEM outright, so the message doesn't depend on what errno happens to hold.
    return system_error("MemoryError", ENOMEM, std::move(operation));
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + '"';
}

void report(const Error& error) noexcept {
    try {
        std::string text(HEADING);
        // Steps are stored innermost first, so walking backwards prints "main" at the top and the
        // failed operation last.
        for (auto it = error.steps.rbegin(); it != error.steps.rend(); ++it)
            text += "  in " + *it + "\n";
        text += error.kind + ": " + error.message + "\n";
        write_stderr(text);
    } catch (const std::bad_alloc&) {
        // The text is written only once complete, so running out of memory while building it
        // leaves no half-printed diagnostic before this shorter one.
        report_bare(error.kind, error.message);
    }
}

void report_bare(std::string_view kind, std::string_view message) noexcept {
    write_stderr(HEADING);
    write_stderr("  in main\n");
    write_stderr(kind);
    write_stderr(": ");
    write_stderr(message);
    write_stderr("\n");
}

} // namespace caffeine
