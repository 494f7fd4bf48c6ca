/*
 * Checks how an error gathers its chain on the way through nested steps, how quoted keeps text on
 * one line, and what report_uncaught prints. The chain tests catch the Error outside the steps and
 * compare its parts, while the diagnostic tests point descriptor 2 at a temporary file, let
 * report_uncaught write there and compare the text read back.
 */
#include "zandrel/error.hpp"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zandrel::Error;
using zandrel::step;

struct Thrown {
    std::string kind;
    std::string message;
    std::vector<std::string> chain;
};

// Runs `body` under the steps "outer" and "inner" and gives what came out.
template <class Body>
Thrown through_two_steps(Body body) {
    try {
        // For a body that throws with the operation "read", the chain grows from {"read"} to
        // {"inner", "read"} and then {"outer", "inner", "read"}.
        step("outer", [&] { step("inner", body); });
    } catch (const Error& error) {
        return {error.kind(), error.what(), error.chain()};
    }
    // ADD_FAILURE lets the function go on to return a value; FAIL would not compile here, as it
    // returns from a void function.
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

TEST(Step, EveryFailureKeepsItsChain) {
    struct Case {
        const char* name;
        // A plain function pointer, so that the differing lambdas fit one array; they can
        // therefore capture nothing.
        void (*body)();
        Thrown expected;
    };
    // In the last two cases the inner step converts the exception to an Error, so the outer step
    // only adds its name and the kind is set once.
    const Case cases[] = {
        {"an error naming its operation",
         [] { throw Error("FileError", "Permission denied", "read \"/a\""); },
         {"FileError", "Permission denied", {"outer", "inner", "read \"/a\""}}},
        {"an error of an operation run as the step",
         [] { throw zandrel::system_error("FileError", ENOENT); },
         {"FileError", "No such file or directory", {"outer", "inner"}}},
        {"memory running out",
         [] { throw std::bad_alloc(); },
         {"MemoryError", "Cannot allocate memory", {"outer", "inner"}}},
        {"a standard exception of the library",
         [] { throw std::length_error("basic_string"); },
         {"InternalError", "basic_string", {"outer", "inner"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Thrown thrown = through_two_steps(c.body);
        EXPECT_EQ(thrown.kind, c.expected.kind);
        EXPECT_EQ(thrown.message, c.expected.message);
        EXPECT_EQ(thrown.chain, c.expected.chain);
    }
}

TEST(Step, GivesBackWhatTheBodyReturnsAndPassesOtherTypesUntouched) {
    EXPECT_EQ(step("s", [] { return 42; }), 42);
    // Not derived from std::exception, so no catch clause in step matches it.
    struct Foreign {
        int code;
    };
    try {
        step("s", [] { throw Foreign{7}; });
        FAIL() << "nothing was thrown";
    } catch (const Foreign& foreign) {
        EXPECT_EQ(foreign.code, 7);
    }
}

TEST(Quoted, KeepsOneStepOnOneLine) {
    EXPECT_EQ(zandrel::quoted("/home/u/.config"), "\"/home/u/.config\"");
    EXPECT_EQ(zandrel::quoted("a\nFileError: b\rc"), "\"a\\nFileError: b\\rc\"");
    EXPECT_EQ(zandrel::quoted(""), "\"\"");
}

// What report_uncaught writes on standard error while `thrown` is handled.
template <class Thrower>
std::string diagnostic_of(Thrower thrower) {
    char path[] = "/tmp/zandrel-diagnostic-XXXXXX";
    // The file loses its name at once but lives on until its last descriptor is closed, so nothing
    // is left behind in /tmp.
    const int file = ::mkstemp(path);
    ::unlink(path);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    // Stays 0 if the thrower throws nothing, which then fails the check for 1 below.
    int status = 0;
    try {
        thrower();
    } catch (...) {
        status = zandrel::report_uncaught("prog");
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text(4096, '\0');
    // Reads from offset 0 explicitly, because the descriptors share one file offset and the writes
    // have moved it to the end. The text is then cut to the bytes read, at most 4096.
    text.resize(static_cast<size_t>(::pread(file, text.data(), text.size(), 0)));
    ::close(file);
    EXPECT_EQ(status, 1);
    return text;
}

TEST(ReportUncaught, WritesTheChainOutermostFirst) {
    EXPECT_EQ(diagnostic_of([] {
                  step("main", [] {
                      step("ensure_dirs", [] {
                          throw Error("FileError", "Not a directory",
                                      "make directory " + zandrel::quoted("/h\nx"));
                      });
                  });
              }),
              "prog: error\n"
              "  in main\n"
              "  in ensure_dirs\n"
              "  in make directory \"/h\\nx\"\n"
              "FileError: Not a directory\n");
    EXPECT_EQ(diagnostic_of([] { throw std::bad_alloc(); }),
              "prog: error\nMemoryError: Cannot allocate memory\n");
    EXPECT_EQ(diagnostic_of([] { throw 3; }),
              "prog: error\nInternalError: an exception of an unknown type\n");
}

} // namespace
