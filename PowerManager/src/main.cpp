// The frame of zandrel-pm-caffeine: prepares the standard streams, runs the
// command once and turns an error that escapes it into a diagnostic.

#include "caffeine.hpp"
#include "zandrel/error.hpp"
#include "zandrel/streams.hpp"

#include <csignal>
#include <span>

int main(int argc, char** argv) {
    using namespace zandrel;
    try {
        return step("main", [&] {
            hold_closed_standard_streams();
            // A reader gone away is then a failed write like any other.
            std::signal(SIGPIPE, SIG_IGN);
            const int status = caffeine::main({argv, static_cast<size_t>(argc)});
            close_standard_output();
            return status;
        });
    } catch (...) {
        return report_uncaught("zandrel-pm-caffeine");
    }
}
