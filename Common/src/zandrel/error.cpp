/*
 * Builds the errors that carry a chain of steps and turns whichever exception ends a run into a
 * diagnostic on standard error. The factories attach strerror text to a kind, and report_uncaught
 * sorts the exception by type and hands its parts to one of two writers. The usual writer
 * assembles the whole text in memory first; the other sends it in pieces and takes over when
 * memory is short.
 */
#include "zandrel/error.hpp"

#include "zandrel/streams.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zandrel {

namespace {

// Piece by piece, so that it needs no memory: for when there is none left to
// put the diagnostic together in.
void write_diagnostic_unbuffered(std::string_view program, const std::vector<std::string>& chain,
                                 std::string_view kind, std::string_view message) noexcept {
    for (std::string_view piece : {program, std::string_view(": error\n")})
        write_all(STDERR_FILENO, piece);
    for (const std::string& step : chain)
        for (std::string_view piece :
             {std::string_view("  in "), std::string_view(step), std::string_view("\n")})
            write_all(STDERR_FILENO, piece);
    for (std::string_view piece : {kind, std::string_view(": "), message, std::string_view("\n")})
        write_all(STDERR_FILENO, piece);
}

void write_diagnostic(std::string_view program, const std::vector<std::string>& chain,
                      std::string_view kind, std::string_view message) noexcept {
    try {
        std::string text(program);
        text += ": error\n";
        for (const std::string& step : chain)
            text.append("  in ").append(step).append("\n");
        text.append(kind).append(": ").append(message).append("\n");
        // Writing comes last, after every allocation, so when bad_alloc leads to the fallback
        // nothing has been written yet and no line appears twice.
        write_all(STDERR_FILENO, text);
    } catch (const std::bad_alloc&) {
        write_diagnostic_unbuffered(program, chain, kind, message);
    }
}

} // namespace

Error::Error(std::string kind, std::string message)
    : kind_(std::move(kind)), message_(std::move(message)) {}

// The operation starts the chain as its only link; add_step later inserts the enclosing steps in
// front of it.
Error::Error(std::string kind, std::string message, std::string operation)
    : kind_(std::move(kind)), message_(std::move(message)), chain_{std::move(operation)} {}

Error system_error(std::string kind, int err) {
    return Error(std::move(kind), std::strerror(err));
}

Error system_error(std::string kind, int err, std::string operation) {
    return Error(std::move(kind), std::strerror(err), std::move(operation));
}

Error out_of_memory(std::string operation) {
    return system_error("MemoryError", ENOMEM, std::move(operation));
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Only line breaks are escaped. A quote or backslash in the text stays as it is, so the
        // result is for reading, not for parsing back.
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + '"';
}

int report_uncaught(std::string_view program) noexcept {
    // Whatever is thrown here has lost its chain: memory ran out while an
    // Error was being made or passed on, or the thrower was not one of ours.
    try {
        // Rethrows the exception being handled so that the clauses below can pick by type; with
        // none being handled this would end in std::terminate. Error and bad_alloc must precede
        // std::exception, their base, or their own clauses would never be reached.
        throw;
    } catch (const Error& error) {
        write_diagnostic(program, error.chain(), error.kind(), error.what());
    } catch (const std::bad_alloc&) {
        write_diagnostic_unbuffered(program, {}, "MemoryError", std::strerror(ENOMEM));
    } catch (const std::exception& error) {
        write_diagnostic(program, {}, "InternalError", error.what());
    } catch (...) {
        write_diagnostic(program, {}, "InternalError", "an exception of an unknown type");
    }
    return 1;
}

} // namespace zandrel
