#include "files.hpp"

#include "error.hpp"
#include "unique_fd.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

void make_directories(const std::string& path) {
    // Try the directory itself first: at every run but the first it is
    // already there, and one mkdir answers that.
    if (::mkdir(path.c_str(), 0777) == 0)
        return;
    int err = errno;
    if (err == ENOENT) {
        std::string parent = parent_of(path);
        if (!parent.empty() && parent != path) {
            make_directories(parent);
            if (::mkdir(path.c_str(), 0777) == 0)
                return;
            err = errno;
        }
    }
    // Whatever the refusal, a directory standing there (perhaps just made
    // by another process) is what was asked for.
    if (is_directory(path))
        return;
    throw file_error(err, "make directory " + quoted(path));
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_directory(const std::string& path) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir)
        throw file_error(errno, "list directory " + quoted(path));
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                throw file_error(errno, "list directory " + quoted(path));
            return names;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
}

std::optional<std::string> read_text_file(const std::string& path) {
    // O_NONBLOCK: a FIFO at the path must not hold the run up; it is
    // turned away below like any other file that is not a regular one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        throw file_error(errno, "read " + quoted(path));
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    std::string text;
    text.resize(static_cast<size_t>(st.st_size) + 1);
    size_t used = 0;
    for (;;) {
        if (used == text.size())
            text.resize(text.size() * 2);
        ssize_t n = ::read(fd.get(), text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw file_error(errno, "read " + quoted(path));
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    text.resize(used);
    return text;
}

int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

void store_text_file(const std::string& path, std::string_view text) {
    // O_NONBLOCK: a FIFO at the path that nobody reads must fail the open
    // (ENXIO) rather than hold the run up; the writes then block as usual.
    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!fd || ::fcntl(fd.get(), F_SETFL, 0) != 0)
        throw file_error(errno, "open " + quoted(path) + " for writing");
    int write_err = write_all(fd.get(), text);
    // close() reports errors that a write could not (deferred ones of a
    // network file system); it releases the descriptor whatever it returns.
    if (::close(fd.release()) != 0)
        throw file_error(errno, "close " + quoted(path));
    if (write_err != 0)
        throw file_error(write_err, "write " + quoted(path));
}
