#include "process.hpp"

#include "zandrel/error.hpp"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zandrel::autostart {

namespace {

constexpr const char* SHELL = "/bin/bash";

class SpawnFileActions {
  public:
    // When init fails the constructor throws, so the destructor does not run on an object that was
    // never set up.
    SpawnFileActions() { check(::posix_spawn_file_actions_init(&actions_)); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    // A copy would have the same C object destroyed twice.
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }
    static void check(int err) {
        if (err != 0)
            throw Error("SpawnError", std::strerror(err), "prepare the start of /bin/bash");
    }

  private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { SpawnFileActions::check(::posix_spawnattr_init(&attr_)); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

  private:
    posix_spawnattr_t attr_;
};

// Every child of the runner is a shell it started (or one left to it by the
// program it replaced, which no one else can collect).
void collect_finished_shells() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

[[noreturn]] void cannot_start(const std::string& why) {
    throw Error("SpawnError", "cannot start /bin/bash: " + why, "start /bin/bash");
}

} // namespace

void start_shell(const std::string& command_line) {
    if (command_line.find('\0') != std::string::npos)
        cannot_start("the command line holds a NUL byte");
    collect_finished_shells();

    SpawnFileActions actions;
    SpawnFileActions::check(
        ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    SpawnFileActions::check(
        ::posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO));

    // The runner may itself have been started with signals ignored or
    // blocked; the session's programs must not inherit that.
    SpawnAttributes attr;
    sigset_t all, none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    SpawnFileActions::check(::posix_spawnattr_setsigdefault(attr.get(), &all));
    SpawnFileActions::check(::posix_spawnattr_setsigmask(attr.get(), &none));
    SpawnFileActions::check(
        ::posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

    char* argv[] = {const_cast<char*>(SHELL), const_cast<char*>("-c"),
                    const_cast<char*>(command_line.c_str()), nullptr};
    pid_t pid;
    // posix_spawn reports a failed exec of bash through its result.
    if (int err = ::posix_spawn(&pid, SHELL, actions.get(), attr.get(), argv, environ); err != 0)
        cannot_start(std::strerror(err));
}

} // namespace zandrel::autostart
