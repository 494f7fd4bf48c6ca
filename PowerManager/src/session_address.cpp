#include "session_address.hpp"

#include "zandrel/error.hpp"

#include <cstdlib>
#include <dbus/dbus.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zandrel::caffeine {

namespace {

struct FreeDBus {
    void operator()(char* text) const noexcept { dbus_free(text); }
};

// libdbus looks with lstat and compares with the real uid: a symlink, or a
// socket of another user, is not this user's bus.
bool is_own_socket(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == getuid();
}

} // namespace

std::string session_bus_address() {
    // secure_getenv ignores the environment where libdbus's _dbus_getenv does:
    // in a set-user-ID or set-group-ID process.
    if (const char* address = secure_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime_dir = secure_getenv("XDG_RUNTIME_DIR")) {
        const std::string path = std::string(runtime_dir) + "/bus";
        if (is_own_socket(path)) {
            const std::unique_ptr<char, FreeDBus> escaped(dbus_address_escape_value(path.c_str()));
            if (!escaped)
                throw out_of_memory("escape bus path " + quoted(path));
            return std::string("unix:path=") + escaped.get();
        }
    }
    // The fallback libdbus is built with on Debian.
    return "autolaunch:";
}

} // namespace zandrel::caffeine
