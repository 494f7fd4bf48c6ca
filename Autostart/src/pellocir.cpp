// The Pellocir sync client: whether the user is logged in to it, and its
// autostart entry.
#include "autostart.hpp"
#include "files.hpp"
#include "ini_document.hpp"
#include "paths.hpp"
#include "status.hpp"
#include "text.hpp"
#include "zandrel/error.hpp"

namespace zandrel::autostart {

namespace {

// run_autostart_apps reads this text back: it needs the group header and Exec, and the quotes in
// Exec are taken off by bash.
constexpr std::string_view PELLOCIR_ENTRY =
    "[Desktop Entry]\n"
    "Name=Pellocir\n"
    "GenericName=File Synchronizer\n"
    "Exec=\"/usr/bin/com.morvexworks.talvora.pellocir_integration\" --background\n"
    "Terminal=false\n"
    "Icon=com.morvexworks.talvora.pellocir_integration\n"
    "Categories=Network\n"
    "Type=Application\n"
    "StartupNotify=false\n"
    "X-GNOME-Autostart-enabled=true\n"
    "X-GNOME-Autostart-Delay=10\n";

} // namespace

// Return True if user logged into Pellocir.
bool check_pellocir_login() {
    return step("check_pellocir_login", [] {
        if (!exists(PELLOCIR_CFG))
            return false;
        try {
            IniDocument conf(true);
            conf.read(PELLOCIR_CFG);
            if (!conf.has_section("Accounts"))
                return false;
            for (const std::string& key : conf.options("Accounts")) {
                if (key.find("webflow_user") == std::string::npos)
                    continue;
                const std::string user = conf.get("Accounts", key);
                if (strip(user).empty())
                    continue;
                print_info("Found Pellocir user: " + user);
                return true;
            }
            return false;
        } catch (const std::exception& e) {
            print_warn(std::string("Pellocir config read error: ") + e.what());
            return false;
        }
    });
}

// Create the Pellocir autostart .desktop file.
void create_pellocir_autostart() {
    step("create_pellocir_autostart", [] {
        // The caller found nothing at the path; a failed store must leave
        // nothing there either, or the next run would take a partial entry
        // for the installed one and never write it again.
        store_new_text_file(PELLOCIR_DESKTOP, PELLOCIR_ENTRY);
        print_info("Pellocir autostart entry created.");
    });
}

} // namespace zandrel::autostart
