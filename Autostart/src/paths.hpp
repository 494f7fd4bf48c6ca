// The runner's fixed paths, worked out once at start from the home directory.
#pragma once

#include <string>

namespace zandrel::autostart {

extern const std::string& AUTOSTART_DIR;    // ~/.config/autostart
extern const std::string& AUTOSTART_CONF;   // ~/.config/Morvex/Zandrel.autostart.conf
extern const std::string& PELLOCIR_DESKTOP; // AUTOSTART_DIR + "/" + the Pellocir entry's name
extern const std::string& PELLOCIR_CFG;     // ~/.config/Pellocir/Pellocir.cfg

// Sets the four paths, putting the home directory in place of each leading
// "~": $HOME when set and not empty, else the user database's entry for the
// real user, without its trailing slashes. Tests nothing on disk. Called
// once, before `main`. Throws an Error of kind "HomeError" when neither
// gives a home directory.
void set_up_paths();

} // namespace zandrel::autostart
