/*
 * Works out the runner's paths from one home directory. set_up_paths fills three private strings,
 * which other code reads through const references, so until it has run those paths are empty.
 */
#include "paths.hpp"

#include "error.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace autostart {

namespace {

std::string autostart_dir;
std::string autostart_conf;
std::string pellocir_desktop;

std::string home_directory(std::string_view path) {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    std::vector<char> buffer(4096);
    passwd entry;
    passwd* found = nullptr;
    int err;
    // ERANGE means the entry did not fit, so the buffer doubles, 4096 to 8192 and on. An unknown
    // user gives result 0 with `found` null, hence the two reasons below.
    while ((err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0')
        return found->pw_dir;
    std::string why = err != 0 ? std::strerror(err) : "no entry in the user database";
    throw Error("HomeError",
                "HOME is not set and user " + std::to_string(::getuid()) + " has no home: " + why,
                "expand " + quoted(std::string(path)));
}

} // namespace

// Binding to the private string makes later changes by set_up_paths visible here while readers
// cannot write to it.
const std::string& AUTOSTART_DIR = autostart_dir;
const std::string& AUTOSTART_CONF = autostart_conf;
const std::string& PELLOCIR_DESKTOP = pellocir_desktop;

std::string expand_home(std::string_view path) {
    std::string home = home_directory(path);
    // "/home/u/" and "/home/u" name the same home; keep one slash between.
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    // Dropping the "~" keeps the slash after it. With HOME "/" the loop leaves an empty home, and
    // "~/.config" becomes "/.config".
    return home + std::string(path.substr(1));
}

void set_up_paths() {
    autostart_dir = expand_home("~/.config/autostart");
    autostart_conf = expand_home("~/.config/Morvex/Zandrel.autostart.conf");
    pellocir_desktop =
        autostart_dir + "/com.morvexworks.talvora.pellocir_integration.pellocir.desktop";
}

} // namespace autostart
