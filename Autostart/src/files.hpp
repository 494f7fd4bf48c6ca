// The file-system operations of the autostart runner. Every descriptor is
// opened with O_CLOEXEC, so a started shell inherits none of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::autostart {

// Creates `path` and every missing parent, outermost first, each with mode
// 0777 less the umask. A directory already there (or a link to one) is
// success. Throws a FileError naming the directory that could not be made.
void make_directories(const std::string& path);

// True when anything is at `path`, following symbolic links. Never throws:
// a dangling link or a path that cannot be examined counts as absent.
bool exists(const std::string& path);

// The names in directory `path` but "." and "..", in the directory's order.
// Throws a FileError when it cannot be listed.
std::vector<std::string> list_directory(const std::string& path);

// The whole content of the regular file at `path`, or nothing when there is
// no regular file that can be opened there (absent, a directory, a FIFO, a
// device, no permission, a dangling link). Opening never blocks. Throws a
// FileError when an opened file cannot be read, a MemoryError when it does
// not fit in memory.
std::optional<std::string> read_text_file(const std::string& path);

// Opens `path` for writing, created with mode 0666 less the umask or
// truncated in place (keeping its owner and mode; a FIFO that nobody reads
// is an error, never a wait), writes all of `text` and closes it, also when
// the write failed. Throws a FileError for a failed open, write or close;
// when both the write and the close fail, the close's error is the one
// thrown. A failed store leaves the file as far as it got.
void store_text_file(const std::string& path, std::string_view text);

// As store_text_file, but a file that this call creates and then cannot fill
// is removed again: what a failed store leaves behind is never a partial
// file that looks like a whole one. A file that was there already is
// truncated and refilled in place, as store_text_file does.
void store_new_text_file(const std::string& path, std::string_view text);

} // namespace zandrel::autostart
