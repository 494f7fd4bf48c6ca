#include "autostart.hpp"
#include "files.hpp"
#include "paths.hpp"
#include "zandrel/error.hpp"

namespace zandrel::autostart {

void main() {
    step("main", [] {
        ensure_dirs();
        check_autostart_conf();
        run_autostart_apps();
    });
}

void ensure_dirs() {
    step("ensure_dirs", [] {
        make_directories(AUTOSTART_CONF.substr(0, AUTOSTART_CONF.rfind('/')));
        make_directories(AUTOSTART_DIR);
    });
}

} // namespace zandrel::autostart
