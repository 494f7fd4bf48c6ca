// zandrel-shell-autostart: the session autostart runner. Reads no arguments.
#include "autostart.hpp"
#include "paths.hpp"
#include "zandrel/error.hpp"
#include "zandrel/streams.hpp"

int main() {
    using namespace zandrel;
    try {
        step("start", [] {
            hold_closed_standard_streams();
            autostart::set_up_paths();
        });
        autostart::main();
        close_standard_output();
        return 0;
    } catch (...) {
        return report_uncaught("zandrel-shell-autostart");
    }
}
