// An INI document: named sections of options with text values, read from
// and written back to a text file. Used for desktop entries, the Pellocir
// settings file and the runner's own state file.
//
// Format read:
//   - lines end at "\n", "\r\n" or "\r"; the text must be valid UTF-8;
//   - surrounding ASCII white space of a line is ignored; blank lines and
//     lines whose first non-blank character is '#' or ';' are skipped;
//   - "[name]" opens a section; the name is everything between the
//     brackets, kept as written and compared exactly;
//   - any other line is an option: split at its first '=' into name and
//     value, both stripped of ASCII white space; the name is folded to
//     lower case and must not be empty. A '#' or ';' inside a value is part
//     of it; there are no continuation lines and no default section.
//   - errors: an option before the first section, a section twice in the
//     file, an option twice in one section (after folding), a line that is
//     none of the above, bytes that are not UTF-8.
//
// Every error is an Error (zandrel/error.hpp). Its message says what went
// wrong and where in the file, `line 3: option "exec" given twice in section
// "Desktop Entry"`, and its operation names the file: `read
// "/home/u/x.desktop"`, or for a fetch `get option "exec" in section
// "Desktop Entry" of "/home/u/x.desktop"`. A document is not used after an
// error of `read`.
#pragma once

#include "named_list.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zandrel::autostart {

class IniDocument {
  public:
    // Limits of interpolation: a fetch may follow references MAX_NESTING
    // deep, and they may make its value at most MAX_GROWTH bytes longer.
    static constexpr size_t MAX_NESTING = 10;
    static constexpr size_t MAX_GROWTH = size_t{16} << 20;

    // With `interpolation` on, get() and getboolean() resolve "%%" to "%"
    // and "%(name)s" to the resolved value of that option of the same
    // section; any other '%', a reference to an absent option, a cycle, or
    // references past either limit are an error of the fetch.
    explicit IniDocument(bool interpolation);

    // Adds the sections and options of the file at `path`, in file order.
    // A file that cannot be opened (absent, a directory, a FIFO or device,
    // no permission) adds nothing and is no error. Returns whether the file
    // was read.
    bool read(const std::string& path);

    // As read(), for text already in memory; `source` names it in errors.
    void read_string(std::string_view text, const std::string& source);

    bool has_section(const std::string& section) const;

    // The option names of `section`, folded, in order. Throws when the
    // section is absent.
    std::vector<std::string> options(const std::string& section) const;

    // The value of an option (name folded before the look-up), resolved
    // when interpolation is on. Without `fallback` an absent section or
    // option is an error; with it, the fallback is returned as given.
    std::string get(const std::string& section, const std::string& option) const;
    std::string get(const std::string& section, const std::string& option,
                    const std::string& fallback) const;

    // "1", "yes", "true", "on" are true and "0", "no", "false", "off" false,
    // in any letter case; any other value is an error. An absent section or
    // option gives `fallback`.
    bool getboolean(const std::string& section, const std::string& option, bool fallback) const;

    // Replaces the option's value where it stands, or appends the option to
    // the section. Throws when the section is absent.
    void set(const std::string& section, const std::string& option, const std::string& value);

    // Creates `section` at the end, or empties it in place, then sets
    // `pairs` in order.
    void set_section(const std::string& section,
                     const std::vector<std::pair<std::string, std::string>>& pairs);

    // Appends the document's text to `file`, the buffer of a file the caller
    // stores: per section "[name]\n", then "name = value\n" per option with
    // the value as held (not resolved), then "\n".
    void write(std::string& file) const;

  private:
    struct Option {
        std::string name;  // folded
        std::string value; // as held, not resolved
        size_t line;       // where it was read; 0 for one set by the program
    };
    struct Section {
        std::string name;
        std::string source; // the file it was read from; empty for one the program made
        NamedList<Option> options;
    };
    struct Resolver;

    // "line <n>: option "<name>" in section "<section>": ", the line left out
    // for an option the program set.
    static std::string describe(const Section& section, const Option& option);

    struct Found {
        const Section* section; // null when the section or the option is absent
        const Option* option;
    };

    Found find_option(const std::string& section, const std::string& option) const;
    std::string value_of(const Found& found, const char* verb) const;

    NamedList<Section> sections_;
    bool interpolation_;
};

} // namespace zandrel::autostart
