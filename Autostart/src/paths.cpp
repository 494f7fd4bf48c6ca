#include "paths.hpp"

#include "zandrel/error.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace zandrel::autostart {

namespace {

constexpr std::string_view AUTOSTART_DIR_PATH = "~/.config/autostart";
constexpr std::string_view AUTOSTART_CONF_PATH = "~/.config/Morvex/Zandrel.autostart.conf";
constexpr std::string_view PELLOCIR_DESKTOP_NAME =
    "com.morvexworks.talvora.pellocir_integration.pellocir.desktop";
constexpr std::string_view PELLOCIR_CFG_PATH = "~/.config/Pellocir/Pellocir.cfg";

std::string autostart_dir;
std::string autostart_conf;
std::string pellocir_desktop;
std::string pellocir_cfg;

// `first` is the path being expanded when there is no home to put in.
std::string home_directory(std::string_view first) {
    std::string home;
    if (const char* value = std::getenv("HOME"); value != nullptr && *value != '\0') {
        home = value;
    } else {
        std::vector<char> buffer(4096);
        passwd entry;
        passwd* found = nullptr;
        int err;
        while ((err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE)
            buffer.resize(buffer.size() * 2);
        if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
            const std::string why = err != 0 ? std::strerror(err) : "no entry in the user database";
            throw Error("HomeError",
                        "HOME is not set and user " + std::to_string(::getuid()) +
                            " has no home: " + why,
                        "expand " + quoted(first));
        }
        home = found->pw_dir;
    }
    // "/home/u/" and "/home/u" name the same home; keep one slash between.
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    return home;
}

} // namespace

const std::string& AUTOSTART_DIR = autostart_dir;
const std::string& AUTOSTART_CONF = autostart_conf;
const std::string& PELLOCIR_DESKTOP = pellocir_desktop;
const std::string& PELLOCIR_CFG = pellocir_cfg;

void set_up_paths() {
    const std::string home = home_directory(AUTOSTART_DIR_PATH);
    const auto expand = [&](std::string_view path) { return home + std::string(path.substr(1)); };
    autostart_dir = expand(AUTOSTART_DIR_PATH);
    autostart_conf = expand(AUTOSTART_CONF_PATH);
    pellocir_desktop = autostart_dir + "/" + std::string(PELLOCIR_DESKTOP_NAME);
    pellocir_cfg = expand(PELLOCIR_CFG_PATH);
}

} // namespace zandrel::autostart
