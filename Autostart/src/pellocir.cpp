// The Pellocir sync client: whether the user is logged in to it, and its
// autostart entry.
#include "autostart.hpp"
#include "error.hpp"
#include "files.hpp"
#include "ini_document.hpp"
#include "paths.hpp"
#include "status.hpp"
#include "strings.hpp"

namespace autostart {

namespace {

constexpr std::string_view PELLOCIR_CFG = "~/.config/Pellocir/Pellocir.cfg";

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
bool check_pellocir_login() try {
    // Stands outside the inner try, so a missing home directory reaches the caller as an error
    // instead of counting as "not logged in".
    const std::string cfg = expand_home(PELLOCIR_CFG);
    if (!exists(cfg))
        return false;
    try {
        IniDocument conf(true);
        conf.read(cfg);
        if (!conf.has_section("Accounts"))
            return false;
        for (const std::string& key : conf.options("Accounts")) {
            // Option names are held in lower case, so this finds the text in any letter case and
            // anywhere in the name.
            if (key.find("webflow_user") == std::string::npos)
                continue;
            const std::string user = conf.get("Accounts", key);
            // A blank value does not settle the matter; a later option may still name a user.
            if (strip(user).empty())
                continue;
            print_info("Found Pellocir user: " + user);
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        // A config that cannot be parsed counts as no login, so check_autostart_conf leaves its
        // flag unset and a later run tries again.
        print_warn(std::string("Pellocir config read error: ") + e.what());
        return false;
    }
} catch (Error& e) {
    e.add_step("check_pellocir_login");
    throw;
}

// Create the Pellocir autostart .desktop file.
void create_pellocir_autostart() try {
    // The launch step follows in the same run, so the new entry is picked up at once.
    store_text_file(PELLOCIR_DESKTOP, PELLOCIR_ENTRY);
    print_info("Pellocir autostart entry created.");
} catch (Error& e) {
    e.add_step("create_pellocir_autostart");
    throw;
}

} // namespace autostart
