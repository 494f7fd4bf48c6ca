/*
 * Builds the runner's errors and prints the one that ends a run. A chain starts with the failed
 * operation and grows outwards, so printing goes through chain(), which reverses it.
 */
#include "error.hpp"

#include <cstring>
#include <unistd.h>

Error::Error(std::string kind, std::string message, std::string operation)
    : kind_(std::move(kind)), message_(std::move(message)), chain_{std::move(operation)} {}

Error file_error(int err, std::string operation) {
    return Error("FileError", std::strerror(err), std::move(operation));
}

std::string quoted(const std::string& text) {
    return '"' + text + '"';
}

void write_diagnostic(const char* program, const std::exception& error) noexcept {
    try {
        std::string text = std::string(program) + ": error\n";
        if (auto* own = dynamic_cast<const Error*>(&error)) {
            for (const auto& step : own->chain())
                text += "  in " + step + "\n";
            text += own->kind() + ": " + own->what() + "\n";
        } else {
            // An exception of another type carries no chain, so only the outermost step can be
            // named.
            text += "  in main\n";
            text += std::string("InternalError: ") + error.what() + "\n";
        }
        // One write may take only part of the text; `done` marks where the next one continues.
        for (size_t done = 0; done < text.size();) {
            ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    } catch (...) {
    }
}
