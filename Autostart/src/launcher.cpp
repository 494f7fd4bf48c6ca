#include "autostart.hpp"
#include "files.hpp"
#include "ini_document.hpp"
#include "paths.hpp"
#include "process.hpp"
#include "status.hpp"
#include "text.hpp"
#include "zandrel/error.hpp"
#include "zandrel/unicode.hpp"

namespace zandrel::autostart {

namespace {

const std::string ENTRY_GROUP = "Desktop Entry";

} // namespace

void run_autostart_apps() {
    step("run_autostart_apps", [] {
        for (const std::string& file : list_directory(AUTOSTART_DIR)) {
            if (!file.ends_with(".desktop"))
                continue;
            const std::string path = AUTOSTART_DIR + "/" + file;
            try {
                IniDocument conf(false);
                conf.read(path);
                if (!conf.has_section(ENTRY_GROUP))
                    continue;
                // Only "false", in any letter case, disables an entry.
                if (ascii_lower(conf.get(ENTRY_GROUP, "X-GNOME-Autostart-enabled", "true")) ==
                    "false")
                    continue;
                const std::string cmd(strip(conf.get(ENTRY_GROUP, "Exec", "")));
                if (cmd.empty())
                    continue;
                start_shell(cmd + " & disown");
                print_info("Started: " + file);
            } catch (const std::exception& e) {
                print_warn("Failed to launch " + file + ": " + e.what());
            }
        }
    });
}

} // namespace zandrel::autostart
