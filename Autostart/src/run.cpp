/*
 * Runs the steps of a session in order: directories first, since the later steps write and list
 * there, then the Pellocir entry, then the launch.
 */
#include "autostart.hpp"
#include "error.hpp"
#include "files.hpp"
#include "paths.hpp"

namespace autostart {

void main() try {
    ensure_dirs();
    check_autostart_conf();
    run_autostart_apps();
} catch (Error& e) {
    e.add_step("main");
    throw;
}

void ensure_dirs() try {
    make_directories(AUTOSTART_CONF.substr(0, AUTOSTART_CONF.rfind('/')));
    make_directories(AUTOSTART_DIR);
} catch (Error& e) {
    e.add_step("ensure_dirs");
    throw;
}

} // namespace autostart
