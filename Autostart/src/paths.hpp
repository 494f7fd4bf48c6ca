// The runner's fixed paths, worked out once at start from the home directory.
#pragma once

#include <string>
#include <string_view>

namespace autostart {

extern const std::string& AUTOSTART_DIR;    // ~/.config/autostart
extern const std::string& AUTOSTART_CONF;   // ~/.config/Morvex/Zandrel.autostart.conf
extern const std::string& PELLOCIR_DESKTOP; // AUTOSTART_DIR + "/" + the Pellocir entry's name

// Sets the three paths. Called once, before `main`; throws what
// expand_home throws.
void set_up_paths();

// Puts the home directory in place of the leading "~" of `path` ("~/..."):
// $HOME when set and not empty, else the user database's entry for the
// real user. Tests nothing on disk. Throws an Error of kind "HomeError"
// when neither gives a home directory.
std::string expand_home(std::string_view path);

} // namespace autostart
