#include "ini_document.hpp"
#include "text.hpp"
#include "zandrel/error.hpp"
#include "zandrel/unicode.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace std::string_literals;
using zandrel::append_utf8;
using zandrel::Error;
using zandrel::is_utf8;
using zandrel::autostart::fold_case;
using zandrel::autostart::IniDocument;

struct Option {
    std::string name;
    std::string value;
};
// Sections and options are vectors because their order is part of what expect_contents checks.
struct Section {
    std::string name;
    std::vector<Option> options;
};
using Contents = std::vector<Section>;

// Handed to read_string as the source name. It appears in messages but no such path is opened.
const std::string kSource = "/home/u/.config/a.ini";

// Catches Error alone; an exception of another type passes through and fails the test in
// GoogleTest.
std::optional<Error> error_of(const std::function<void()>& step) {
    try {
        step();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

void expect_error(const std::function<void()>& step, const std::string& kind,
                  const std::string& message, const std::string& operation) {
    const std::optional<Error> error = error_of(step);
    // A failed ASSERT returns from this function, which keeps the lines below from reading an
    // empty optional.
    ASSERT_TRUE(error.has_value()) << "no error; expected " << message;
    EXPECT_EQ(error->kind(), kind);
    // One side is a std::string, so the texts are compared and not two pointers.
    EXPECT_EQ(error->what(), message);
    // The chain must hold exactly one step: an operation recorded twice, or by an inner helper
    // too, fails here.
    EXPECT_EQ(error->chain(), std::vector<std::string>{operation});
}

std::string written(const IniDocument& doc) {
    std::string text;
    doc.write(text);
    return text;
}

// Checks `doc` holds exactly `expected`: the order through write(), the
// rest through the look-ups.
void expect_contents(const IniDocument& doc, const Contents& expected) {
    // Collects the text write() must give. Section "a" with x = 1 adds "[a]\nx = 1\n" and then an
    // empty line. Expected option names must already be in lower case, since that is how they are
    // written.
    std::string text;
    for (const Section& section : expected) {
        text += "[" + section.name + "]\n";
        std::vector<std::string> names;
        for (const Option& option : section.options) {
            text += option.name + " = " + option.value + "\n";
            names.push_back(option.name);
            // get resolves references when the document has interpolation on, so expected values
            // for such a document must hold no percent sign.
            EXPECT_EQ(doc.get(section.name, option.name), option.value);
        }
        text += "\n";
        EXPECT_TRUE(doc.has_section(section.name));
        EXPECT_EQ(doc.options(section.name), names);
    }
    // Comparing the whole text also catches a section the document holds but `expected` lacks.
    EXPECT_EQ(written(doc), text);
}

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Section "s" where o0 to o<levels - 1> each name the next option `width`
// times and o<levels> holds `leaf`.
std::string fan(int levels, size_t width, const std::string& leaf) {
    // fan(2, 2, "x") makes o0 = %(o1)s%(o1)s, o1 = %(o2)s%(o2)s and o2 = x, so o0 resolves to
    // "xxxx": `width` to the power `levels` copies of the leaf.
    std::string text = "[s]\n";
    for (int i = 0; i < levels; ++i)
        text += "o" + std::to_string(i) + " = " +
                repeated("%(o" + std::to_string(i + 1) + ")s", width) + "\n";
    return text + "o" + std::to_string(levels) + " = " + leaf + "\n";
}

// With a width of 1 nothing multiplies and just the depth grows: chain(2) leads from o0 over o1 to
// o2, which holds "end", by two nested references.
std::string chain(int references) {
    return fan(references, 1, "end");
}

struct ReadCase {
    const char* name;
    // A std::string and not a C string, so a case can hold NUL bytes.
    std::string text;
    // Not looked at when `error` is set.
    Contents expected;
    std::string error; // empty when the text is accepted
};

const ReadCase kReadCases[] = {
    {"empty text", "", {}, ""},
    {"only blanks and comments", "\n \t\n# [s]\n  ; x = 1\n", {}, ""},
    {"desktop entry",
     "[Desktop Entry]\nType=Application\nName=Pellocir\nExec=pellocir --tray\n"
     "X-GNOME-Autostart-enabled=true\n",
     {{"Desktop Entry",
       {{"type", "Application"},
        {"name", "Pellocir"},
        {"exec", "pellocir --tray"},
        {"x-gnome-autostart-enabled", "true"}}}},
     ""},
    {"every line end, last line unended",
     "[a]\r\nx=1\ry=2\n\r\r\nz=3",
     {{"a", {{"x", "1"}, {"y", "2"}, {"z", "3"}}}},
     ""},
    {"white space around lines, names and values",
     " \t[s]\v\f \n \t Key \t=\t two  inner  spaces \t\n\t# indented comment\n",
     {{"s", {{"key", "two  inner  spaces"}}}},
     ""},
    {"section names kept exactly",
     "[ Mixed Case ]\n[a = b]\n[x]y]\n[[z]]\n[]]\n",
     {{" Mixed Case ", {}}, {"a = b", {}}, {"x]y", {}}, {"[z]", {}}, {"]", {}}},
     ""},
    {"section names compared with their case", "[a]\n[A]\n", {{"a", {}}, {"A", {}}}, ""},
    {"split at the first equals sign",
     "[s]\na = b = c\nurl=http://h/?q=1\nempty =\n",
     {{"s", {{"a", "b = c"}, {"url", "http://h/?q=1"}, {"empty", ""}}}},
     ""},
    {"colon, hash and semicolon are text",
     "[s]\nkey: x = y\nv = a # b ; c\n",
     {{"s", {{"key: x", "y"}, {"v", "a # b ; c"}}}},
     ""},
    {"an indented line is a line of its own",
     "[s]\na = 1\n    b = 2\n",
     {{"s", {{"a", "1"}, {"b", "2"}}}},
     ""},
    {"names folded to lower case",
     "[S]\nNAME = 1\n\xC3\x84rger = 2\n\xCE\xA9mega = 3\n",
     {{"S", {{"name", "1"}, {"\xC3\xA4rger", "2"}, {"\xCF\x89mega", "3"}}}},
     ""},
    {"option names that look like headers",
     "[s]\n[a] = x\n[b =\n#c = not an option\n",
     {{"s", {{"[a]", "x"}, {"[b", ""}}}},
     ""},
    {"NUL bytes are characters", "[s\0]\na\0b = c\0d\n"s, {{"s\0"s, {{"a\0b"s, "c\0d"s}}}}, ""},
    {"characters of every length",
     "[s]\nk = \x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80"
     "\xF4\x8F\xBF\xBF\n",
     {{"s",
       {{"k", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80"
              "\xF4\x8F\xBF\xBF"}}}},
     ""},
    {"option before the first section",
     "name = x\n[s]\n",
     {},
     "line 1: option \"name\" before the first section"},
    {"a byte-order mark is a character",
     "\xEF\xBB\xBFkey=1\n",
     {},
     "line 1: option \"\xEF\xBB\xBFkey\" before the first section"},
    {"option twice after folding",
     "[Desktop Entry]\nExec=a\n\nEXEC = b\n",
     {},
     "line 4: option \"exec\" given twice in section \"Desktop Entry\""},
    {"section twice", "[a]\nx=1\n[b]\n[a]\n", {}, "line 4: section \"a\" given twice"},
    {"empty section name", "[s]\n[]\n", {}, "line 2: \"[]\": empty section name"},
    {"empty option name", "[s]\n = x\n", {}, "line 2: option without a name"},
    {"neither header nor option",
     "[s]\nx=1\n\n\njust words\n",
     {},
     "line 5: neither a section header nor an option"},
    {"colon is no delimiter",
     "[s]\nkey: value\n",
     {},
     "line 2: neither a section header nor an option"},
    {"unclosed header", "[s\n", {}, "line 1: neither a section header nor an option"},
    {"lone CRs count lines",
     "[s]\r\r\n\rx\r",
     {},
     "line 4: neither a section header nor an option"},
    {"invalid byte", "[s]\nk = \xFF\n", {}, "line 2: bytes that are not valid UTF-8"},
    {"lone continuation byte", "[s]\nk = \x80\n", {}, "line 2: bytes that are not valid UTF-8"},
    {"overlong two bytes", "[s]\nk = \xC0\xAF\n", {}, "line 2: bytes that are not valid UTF-8"},
    {"overlong three bytes",
     "[s]\nk = \xE0\x80\xAF\n",
     {},
     "line 2: bytes that are not valid UTF-8"},
    {"overlong four bytes",
     "[s]\nk = \xF0\x8F\xBF\xBF\n",
     {},
     "line 2: bytes that are not valid UTF-8"},
    {"surrogate", "[s]\nk = \xED\xA0\x80\n", {}, "line 2: bytes that are not valid UTF-8"},
    {"above U+10FFFF", "[s]\nk = \xF4\x90\x80\x80\n", {}, "line 2: bytes that are not valid UTF-8"},
    {"sequence cut by the line end",
     "[s]\nk = \xE2\x82\nv = 1\n",
     {},
     "line 2: bytes that are not valid UTF-8"},
    {"sequence cut by the text's end",
     "[s]\nk = \xF0\x9F\x98",
     {},
     "line 2: bytes that are not valid UTF-8"},
    {"bad bytes in a comment",
     "[s]\na = 1\n\n# caf\xE9\n",
     {},
     "line 4: bytes that are not valid UTF-8"},
};

TEST(IniDocumentRead, Table) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        // Interpolation is off here, so get gives back the values as they were read.
        IniDocument doc(false);
        if (!c.error.empty()) {
            // The read must fail as a whole; what the document holds afterwards is not checked.
            expect_error([&] { doc.read_string(c.text, kSource); }, "IniError", c.error,
                         "read \"" + kSource + "\"");
            continue;
        }
        doc.read_string(c.text, kSource);
        expect_contents(doc, c.expected);

        // Written text must read back to the same contents, so names that were folded and values
        // that were trimmed have to survive a second pass unchanged.
        IniDocument again(false);
        again.read_string(written(doc), "written");
        expect_contents(again, c.expected);
    }
}

TEST(IniDocumentRead, ReadsAddUpAndSectionsStayUnique) {
    IniDocument doc(false);
    doc.read_string("[a]\nx = 1\n", "first");
    doc.set_section("made", {});
    doc.read_string("[b]\ny = 2\n", "second");
    expect_contents(doc, {{"a", {{"x", "1"}}}, {"made", {}}, {"b", {{"y", "2"}}}});
    expect_error([&] { doc.read_string("\n[a]\n", "third"); }, "IniError",
                 "line 2: section \"a\" given twice", "read \"third\"");
    expect_error([&] { doc.read_string("[made]\n", "fourth"); }, "IniError",
                 "line 1: section \"made\" given twice", "read \"fourth\"");
}

// Gives each test a directory of its own, so the tests cannot see each other's files.
class IniDocumentFile : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "ini-test-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place, which is why the pattern is a
        // mutable string.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Set only after mkdtemp succeeded, so TearDown cannot remove a path this test did not
        // make.
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

TEST_F(IniDocumentFile, WhatCannotBeOpenedAddsNothing) {
    // Opening a fifo for reading normally waits for a writer, and none ever comes here. A read
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(path("dir"));
    for (const char* name : {"absent", "dir", "fifo"}) {
        SCOPED_TRACE(name);
        IniDocument doc(false);
        doc.read(path(name));
        // Empty text means no section was added; that read threw nothing is shown by getting this
        // far.
        EXPECT_EQ(written(doc), "");
    }
}

TEST_F(IniDocumentFile, ReadsAFileNamingItInErrors) {
    std::ofstream(path("good")) << "[Pellocir]\nalready_setted_up = False\n";
    std::ofstream(path("bad")) << "[Pellocir]\nalready_setted_up\n";
    IniDocument doc(true);
    doc.read(path("good"));
    EXPECT_FALSE(doc.getboolean("Pellocir", "already_setted_up", true));
    expect_error([&] { IniDocument(true).read(path("bad")); }, "IniError",
                 "line 2: neither a section header nor an option", "read \"" + path("bad") + "\"");
}

// One look-up in section "s" and either its value or its error; `value` is not looked at when
// `error` is set.
struct FetchCase {
    const char* name;
    std::string text; // read into a document with interpolation on
    const char* option;
    std::string value; // when no error
    std::string error; // an InterpolationError's message, empty for none
};

// Must stay above kFetchCases, as must kSource. Objects in one source file are initialised in
// order of definition, and the table reads both strings while it is built.
const std::string kBadPercent = "\"%\" must be followed by \"%\" or \"(name)s\"";

// The message of an error fetching from section "s" of kSource.
std::string fetch_error(int line, const std::string& option, const std::string& what) {
    return "line " + std::to_string(line) + ": option \"" + option + "\" in section \"s\": " + what;
}

// The operation of a fetch of `option` from section "s" of kSource.
std::string fetch_operation(const std::string& verb, const std::string& option) {
    return verb + " option \"" + option + "\" in section \"s\" of \"" + kSource + "\"";
}

// The limit is ten nested references, so chain(10) passes and chain(11) fails. substr(4) drops the
// "[s]\n" of a chain to put more options in front. With chain(9), v reaches the end over o0 in 10
// steps but over w and o0 in 11, so having resolved o0 once must not hide the greater depth.
// fan(4, 100, ...) would give 100^4 times 10 bytes, about 1 GB, against a limit of 16 MiB. fan(8,
// 1000, "") has 1000^8 paths to an empty text, so following each of them would never finish.
const FetchCase kFetchCases[] = {
    {"plain value", "[s]\nv = /usr/bin\n", "v", "/usr/bin", ""},
    {"double percent", "[s]\nv = 100%% %%%%\n", "v", "100% %%", ""},
    {"reference", "[s]\nhome = /home/u\nv = %(home)s/bin:%(home)s\n", "v", "/home/u/bin:/home/u",
     ""},
    {"reference and option names folded", "[s]\nHome = /h\nv = %(HOME)s\n", "V", "/h", ""},
    {"nested references resolved", "[s]\na = %(b)s-%(c)s\nb = %(c)s%%\nc = z\n", "a", "z%-z", ""},
    {"resolved text is not resolved again", "[s]\na = %%(b)s\nb = x\nv = %(a)s\n", "v", "%(b)s",
     ""},
    {"ten nested references", chain(10), "o0", "end", ""},
    {"eleven nested references", chain(11), "o0", "",
     fetch_error(2, "o0", "more than 10 nested references")},
    {"deep option reached again one level deeper",
     "[s]\nv = %(o0)s%(w)s\nw = %(o0)s\n" + chain(9).substr(4), "v", "",
     fetch_error(2, "v", "more than 10 nested references")},
    {"deep option reached again as deep", "[s]\nv = %(o1)s%(o1)s\n" + chain(10).substr(4), "v",
     "endend", ""},
    {"percent at the end", "[s]\nv = 50%\n", "v", "", fetch_error(2, "v", kBadPercent)},
    {"percent and a letter", "[s]\nv = %d\n", "v", "", fetch_error(2, "v", kBadPercent)},
    {"reference without s", "[s]\nhome = h\nv = %(home)\n", "v", "",
     fetch_error(3, "v", kBadPercent)},
    {"reference without closing parenthesis", "[s]\nv = %(home\n", "v", "",
     fetch_error(2, "v", kBadPercent)},
    {"reference to an absent option", "[s]\nv = %(Nope)s\n", "v", "",
     fetch_error(2, "v", "\"%(Nope)s\" refers to no option of the section")},
    {"references stay in their section", "[t]\nx = 1\n[s]\nv = %(x)s\n", "v", "",
     fetch_error(4, "v", "\"%(x)s\" refers to no option of the section")},
    {"error of a referenced option names it", "[s]\nv = %(b)s\nb = 5%\n", "v", "",
     fetch_error(3, "b", kBadPercent)},
    {"option naming itself", "[s]\nv = x%(v)s\n", "v", "",
     fetch_error(2, "v", "\"%(v)s\" makes a cycle of references")},
    {"cycle of two", "[s]\nv = %(b)s\nb = %(V)s\n", "v", "",
     fetch_error(3, "b", "\"%(V)s\" makes a cycle of references")},
    {"references that multiply the text", fan(4, 100, "0123456789"), "o0", "",
     fetch_error(2, "o0", "references make the value more than 16 MiB longer")},
    {"a vast tree of references to nothing", fan(8, 1000, ""), "o0", "", ""},
};

TEST(IniDocumentGet, InterpolationTable) {
    for (const FetchCase& c : kFetchCases) {
        SCOPED_TRACE(c.name);
        IniDocument doc(true);
        doc.read_string(c.text, kSource);
        const std::string operation = fetch_operation("get", fold_case(c.option));
        if (c.error.empty()) {
            EXPECT_EQ(doc.get("s", c.option), c.value);
            EXPECT_EQ(doc.get("s", c.option, "fallback"), c.value);
        } else {
            expect_error([&] { doc.get("s", c.option); }, "InterpolationError", c.error, operation);
            expect_error([&] { doc.get("s", c.option, "fallback"); }, "InterpolationError", c.error,
                         operation);
            expect_error([&] { doc.getboolean("s", c.option, false); }, "InterpolationError",
                         c.error, fetch_operation("get boolean", fold_case(c.option)));
        }
    }
}

TEST(IniDocumentGet, WithoutInterpolationValuesComeBackAsHeld) {
    // "%(v0)s" names an option that exists, so it stays as it is because interpolation is off and
    // not because the reference leads nowhere. The last three would be errors in a document that
    // resolves references.
    const std::vector<std::string> values = {"100%%", "%(v0)s", "50%", "%(absent)s", "%(x"};
    std::string text = "[s]\n";
    for (size_t i = 0; i < values.size(); ++i)
        text += "v" + std::to_string(i) + " = " + values[i] + "\n";
    IniDocument doc(false);
    doc.read_string(text, kSource);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(doc.get("s", "v" + std::to_string(i)), values[i]);
}

TEST(IniDocumentGet, AbsentSectionsAndOptions) {
    IniDocument doc(true);
    doc.read_string("[s]\nv = 1\n", kSource);
    expect_error([&] { doc.get("S", "v"); }, "NoSectionError", "no section \"S\"",
                 "get option \"v\" in section \"S\"");
    expect_error([&] { doc.get("s", "W"); }, "NoOptionError", "no option \"w\" in section \"s\"",
                 fetch_operation("get", "w"));
    expect_error([&] { doc.options("t"); }, "NoSectionError", "no section \"t\"",
                 "list options of section \"t\"");
    for (bool interpolation : {true, false}) {
        IniDocument other(interpolation);
        other.read_string("[s]\nv = 1\n", kSource);
        EXPECT_EQ(other.get("t", "v", "%(v)s 50%"), "%(v)s 50%");
        EXPECT_EQ(other.get("s", "w", "%%"), "%%");
        EXPECT_TRUE(other.getboolean("t", "v", true));
        EXPECT_FALSE(other.getboolean("s", "w", false));
    }
}

// A value to be read as a truth value; `expected` counts only when `error` is empty.
struct BooleanCase {
    const char* name;
    std::string value; // of option v, beside a = yes
    bool interpolation;
    bool expected;
    std::string error; // a ValueError's message, empty for none
};

const BooleanCase kBooleanCases[] = {
    {"1", "1", true, true, ""},
    {"yes", "yes", true, true, ""},
    {"TRUE", "TRUE", true, true, ""},
    {"On", "On", true, true, ""},
    {"0", "0", true, false, ""},
    {"No", "No", true, false, ""},
    {"False", "False", true, false, ""},
    {"oFF", "oFF", true, false, ""},
    {"resolved first", "%(a)s", true, true, ""},
    {"not resolved without interpolation", "%(a)s", false, false,
     fetch_error(3, "v", "\"%(a)s\" is not a truth value")},
    {"maybe", "maybe", true, false, fetch_error(3, "v", "\"maybe\" is not a truth value")},
    {"empty", "", true, false, fetch_error(3, "v", "\"\" is not a truth value")},
    {"2", "2", true, false, fetch_error(3, "v", "\"2\" is not a truth value")},
    {"truth with more letters", "truey", true, false,
     fetch_error(3, "v", "\"truey\" is not a truth value")},
    {"long value not echoed", std::string(100, 'y'), true, false,
     fetch_error(3, "v", "a value of 100 bytes is not a truth value")},
};

TEST(IniDocumentGetBoolean, Table) {
    for (const BooleanCase& c : kBooleanCases) {
        SCOPED_TRACE(c.name);
        IniDocument doc(c.interpolation);
        doc.read_string("[s]\na = yes\nv = " + c.value + "\n", kSource);
        if (c.error.empty()) {
            EXPECT_EQ(doc.getboolean("s", "V", !c.expected), c.expected);
        } else {
            expect_error([&] { doc.getboolean("s", "V", false); }, "ValueError", c.error,
                         fetch_operation("get boolean", "v"));
        }
    }
}

TEST(IniDocumentSet, ReplacesInPlaceOrAppends) {
    IniDocument doc(true);
    doc.read_string("[s]\na = 1\nb = 2\n[t]\n", kSource);
    // "A" folds to "a" and replaces the value where it stands, while "C" is new to the section and
    // goes to its end as "c".
    doc.set("s", "A", "one");
    doc.set("s", "C", "3");
    doc.set("t", "x", "");
    expect_contents(doc, {{"s", {{"a", "one"}, {"b", "2"}, {"c", "3"}}}, {"t", {{"x", ""}}}});
    // set does not create a section. record_installed in the state file code relies on this error
    // when the file could not be read.
    expect_error([&] { doc.set("Pellocir", "X", "1"); }, "NoSectionError",
                 "no section \"Pellocir\"", "set option \"x\" in section \"Pellocir\"");
}

TEST(IniDocumentSet, ValuesSetHaveNoLineInErrors) {
    IniDocument doc(true);
    doc.read_string("[s]\nv = 1\n", kSource);
    doc.set("s", "v", "5%");
    doc.set("s", "w", " true");
    expect_error([&] { doc.get("s", "v"); }, "InterpolationError",
                 "option \"v\" in section \"s\": \"%\" must be followed by \"%\" or \"(name)s\"",
                 fetch_operation("get", "v"));
    expect_error([&] { doc.getboolean("s", "w", true); }, "ValueError",
                 "option \"w\" in section \"s\": \" true\" is not a truth value",
                 fetch_operation("get boolean", "w"));
}

TEST(IniDocumentSet, SetSectionCreatesAtTheEndOrEmptiesInPlace) {
    IniDocument doc(false);
    doc.read_string("[a]\nold = 1\n[b]\nx = 2\n", kSource);
    // "New" and "NEW" fold to one name: the last value wins, but the option keeps the place of the
    // first, ahead of "second".
    doc.set_section("a", {{"New", "n"}, {"second", "s"}, {"NEW", "last wins"}});
    doc.set_section("c", {{"y", "3"}});
    // An empty list removes the options and leaves the section with its place in the order.
    doc.set_section("b", {});
    expect_contents(
        doc, {{"a", {{"new", "last wins"}, {"second", "s"}}}, {"b", {}}, {"c", {{"y", "3"}}}});
    // The look-up has to forget the replaced option too, not just the written text.
    EXPECT_EQ(doc.get("a", "old", "gone"), "gone");
}

TEST(IniDocumentWrite, Text) {
    IniDocument doc(true);
    doc.set_section("Pellocir", {{"already_setted_up", "False"}});
    std::string file;
    doc.write(file);
    // The empty line after the last option ends the section, and the last section has one as well.
    EXPECT_EQ(file, "[Pellocir]\nalready_setted_up = False\n\n");

    doc.set_section("Empty", {});
    doc.set_section("Values", {{"blank", ""}, {"raw", "%(x)s 50%"}});
    // Text already in the string must survive, which shows that write appends. The percent signs
    // come out unresolved even though this document has interpolation on.
    file = "kept\n";
    doc.write(file);
    EXPECT_EQ(file, "kept\n[Pellocir]\nalready_setted_up = False\n\n[Empty]\n\n"
                    "[Values]\nblank = \nraw = %(x)s 50%\n\n");
}

TEST(IniDocumentText, FoldCase) {
    EXPECT_EQ(fold_case("ABC xyz-09_"), "abc xyz-09_");
    // The four characters are U+00C4, U+03A9, U+0130 and U+212A. The last two fold to plain "i"
    // and "k", so nine bytes become six and a folded name can be shorter than the original.
    EXPECT_EQ(fold_case("\xC3\x84\xCE\xA9\xC4\xB0\xE2\x84\xAA"), "\xC3\xA4\xCF\x89ik");
    // 0xFF starts no character and 0xC3 lacks its second byte, so both are kept while the "A"
    // before them is still lowered.
    EXPECT_EQ(fold_case("A\xFF\xC3"), "a\xFF\xC3");

    // Every character: the folded text is UTF-8 and folds to itself.
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        // Surrogates are not scalar values: append_utf8 does not take them and is_utf8 refuses
        // their encoded form.
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        std::string text;
        append_utf8(code, text);
        // ASSERT stops at the first bad character, where EXPECT could print a message for each of
        // more than a million.
        ASSERT_TRUE(is_utf8(text)) << std::hex << static_cast<uint32_t>(code);
        const std::string folded = fold_case(text);
        ASSERT_TRUE(is_utf8(folded)) << std::hex << static_cast<uint32_t>(code);
        // A second folding must change nothing, because names read back from written text are
        // folded again and have to meet the same option.
        ASSERT_EQ(fold_case(folded), folded) << std::hex << static_cast<uint32_t>(code);
    }
}

// steady_clock does not jump when the system time is changed, so the difference is the time that
// passed.
double seconds_for(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Loose bounds: a quadratic step would take minutes here.
TEST(IniDocumentSpeed, LargeInputsStayLinear) {
    // Comparing each new name with all earlier ones would take about 100000 * 100000 / 2, or five
    // billion, comparisons.
    std::string text = "[s]\n";
    for (int i = 0; i < 100000; ++i)
        text += "Option" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
    IniDocument many(true);
    EXPECT_LT(seconds_for([&] { many.read_string(text, kSource); }), 1.0);
    // The last option read is the one a scan from the front would find latest.
    EXPECT_EQ(many.get("s", "option99999"), "value 99999");

    IniDocument big(true);
    // "big" is 10 MiB of plain text with nothing to resolve. "refs" holds 100000 references to an
    // option that comes after it, so it also shows that the order of options does not matter.
    big.read_string("[s]\nbig = " + std::string(10 << 20, 'x') +
                        "\nrefs = " + repeated("%(short)s", 100000) + "\nshort = abc\n",
                    kSource);
    // Comparing sizes keeps a failure from printing ten megabytes.
    EXPECT_LT(seconds_for([&] { EXPECT_EQ(big.get("s", "big").size(), size_t{10} << 20); }), 1.0);
    // The 900000 bytes of references resolve to 300000 bytes of text.
    EXPECT_LT(seconds_for([&] { EXPECT_EQ(big.get("s", "refs"), repeated("abc", 100000)); }), 1.0);
}

} // namespace
