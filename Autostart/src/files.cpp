#include "files.hpp"

#include "unique_fd.hpp"
#include "zandrel/error.hpp"
#include "zandrel/streams.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace zandrel::autostart {

namespace {

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

Error file_error(int err, std::string operation) {
    return system_error("FileError", err, std::move(operation));
}

Error open_error(const std::string& path) {
    const int err = errno;
    return file_error(err, "open " + quoted(path) + " for writing");
}

// O_NONBLOCK: a FIFO at the path that nobody reads must fail the open
// (ENXIO) rather than hold the run up; the writes then block as usual.
UniqueFd open_truncated(const std::string& path) {
    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!fd || ::fcntl(fd.get(), F_SETFL, 0) != 0)
        throw open_error(path);
    return fd;
}

void fill_and_close(UniqueFd fd, const std::string& path, std::string_view text) {
    const int write_err = write_all(fd.get(), text);
    // close() reports errors that a write could not (deferred ones of a
    // network file system); it releases the descriptor whatever it returns.
    if (::close(fd.release()) != 0) {
        const int err = errno;
        throw file_error(err, "close " + quoted(path));
    }
    if (write_err != 0)
        throw file_error(write_err, "write " + quoted(path));
}

} // namespace

void make_directories(const std::string& path) {
    // Try the directory itself first: at every run but the first it is
    // already there, and one mkdir answers that.
    if (::mkdir(path.c_str(), 0777) == 0)
        return;
    int err = errno;
    if (err == ENOENT) {
        const std::string parent = parent_of(path);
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
    return step("list directory " + quoted(path), [&] {
        std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
        if (!dir)
            throw system_error("FileError", errno);
        std::vector<std::string> names;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (entry == nullptr) {
                if (errno != 0)
                    throw system_error("FileError", errno);
                return names;
            }
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
    });
}

std::optional<std::string> read_text_file(const std::string& path) {
    return step("read " + quoted(path), [&]() -> std::optional<std::string> {
        // O_NONBLOCK: a FIFO at the path must not hold the run up; it is
        // turned away below like any other file that is not a regular one.
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!fd)
            return std::nullopt;
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            throw system_error("FileError", errno);
        if (!S_ISREG(st.st_mode))
            return std::nullopt;
        std::string text;
        text.resize(static_cast<size_t>(st.st_size) + 1);
        size_t used = 0;
        for (;;) {
            if (used == text.size())
                text.resize(text.size() * 2);
            const ssize_t n = ::read(fd.get(), text.data() + used, text.size() - used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw system_error("FileError", errno);
            if (n == 0)
                break;
            used += static_cast<size_t>(n);
        }
        text.resize(used);
        return text;
    });
}

void store_text_file(const std::string& path, std::string_view text) {
    fill_and_close(open_truncated(path), path, text);
}

void store_new_text_file(const std::string& path, std::string_view text) {
    // O_EXCL opens nothing that is there already, a FIFO included.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd && errno == EEXIST)
        return store_text_file(path, text);
    if (!fd)
        throw open_error(path);
    try {
        fill_and_close(std::move(fd), path, text);
    } catch (const Error&) {
        // Nobody has had the file yet but as an empty or partial one.
        ::unlink(path.c_str());
        throw;
    }
}

} // namespace zandrel::autostart
