// The runner's state file: whether the Pellocir autostart entry is known
// to be installed.
#include "autostart.hpp"
#include "files.hpp"
#include "ini_document.hpp"
#include "paths.hpp"
#include "status.hpp"
#include "zandrel/error.hpp"

namespace zandrel::autostart {

namespace {

const std::string SECTION = "Pellocir";
const std::string FLAG = "already_setted_up";

void store_state_file(const IniDocument& conf) {
    std::string text;
    conf.write(text);
    store_text_file(AUTOSTART_CONF, text);
}

// `file_was_read`: the document holds what the state file holds.
void record_installed(IniDocument& conf, bool file_was_read) {
    // A file emptied by a failed write, or whose section was renamed by
    // hand, must not stop every later login's autostart for good: give it
    // the section back. A file that could not be read is left to the
    // error of `set`, since rewriting it would drop whatever it holds.
    if (file_was_read && !conf.has_section(SECTION))
        conf.set_section(SECTION, {{FLAG, "True"}});
    else
        conf.set(SECTION, FLAG, "True");
}

} // namespace

// Ensure autostart conf exists and update Pellocir state.
bool check_autostart_conf() {
    return step("check_autostart_conf", [] {
        IniDocument conf(true);
        if (!exists(AUTOSTART_CONF)) {
            conf.set_section(SECTION, {{FLAG, "False"}});
            store_state_file(conf);
            print_info("Created Zandrel.autostart.conf with defaults.");
            return false;
        }
        const bool file_was_read = conf.read(AUTOSTART_CONF);
        if (conf.getboolean(SECTION, FLAG, false))
            return true;
        if (exists(PELLOCIR_DESKTOP)) {
            record_installed(conf, file_was_read);
            store_state_file(conf);
            print_info("Pellocir autostart already present.");
            return true;
        }
        if (check_pellocir_login()) {
            create_pellocir_autostart();
            record_installed(conf, file_was_read);
            store_state_file(conf);
            return true;
        }
        print_info("Pellocir login not found.");
        return false;
    });
}

} // namespace zandrel::autostart
