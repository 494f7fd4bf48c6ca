// Writing to descriptors, and the standard streams at the start and the end
// of a run.
#pragma once

#include <string_view>

namespace zandrel {

// Writes all of `text` to `fd`, continuing short writes. Returns 0, or the
// errno of the write that failed (EIO for one that wrote nothing). Never
// throws.
int write_all(int fd, std::string_view text) noexcept;

// A standard stream that was closed at start would hand its number to the
// first descriptor the program opens (a file it writes, the bus socket), and
// lines for the user would land there. Holds each closed one of the three
// with /dev/null opened read-only and O_CLOEXEC instead: a write to it fails
// as a write to a closed stream does, and a started program sees the stream
// closed, as it was. Throws a FileError when /dev/null cannot be opened.
void hold_closed_standard_streams();

// Closes standard output, where a file's close may report what the writes
// could not (a network file system's deferred error). Throws an OutputError.
void close_standard_output();

} // namespace zandrel
