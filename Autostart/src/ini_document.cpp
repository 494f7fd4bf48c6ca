/*
 * Parses INI text into sections and options kept in file order, looks values up, changes them and
 * writes them back. Values are held as given and expanded at fetch time by a Resolver that lives
 * for one call. Option names pass through fold_case both when stored and when looked up, while
 * section names are compared as written. The indexes hold positions in the vectors, so an append
 * must be followed by an insert of the new position, and options and their index are cleared
 * together.
 */
#include "ini_document.hpp"

#include "error.hpp"
#include "files.hpp"
#include "strings.hpp"
#include "text.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

using autostart::ascii_lower;
using autostart::strip;

namespace {

constexpr size_t MAX_NESTING = 10;
// Keeps a file of references to references (each doubling the text) from
// taking all memory at login; far above what any real value needs.
constexpr size_t MAX_GROWTH = size_t{16} << 20;
// A value longer than this is described by its length in an error.
constexpr size_t MAX_QUOTED_VALUE = 64;

// Takes the next line off `rest`, with its line end ("\n", "\r\n", "\r").
std::string_view next_line(std::string_view& rest) {
    size_t end = 0;
    while (end < rest.size() && rest[end] != '\n' && rest[end] != '\r')
        ++end;
    const std::string_view line = rest.substr(0, end);
    // "\r\n" is taken as one line end; as two it would put the line numbers of errors off. At a
    // final "\r" the comparison sees one character, fails, and one is taken.
    if (end < rest.size())
        end += rest.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    rest.remove_prefix(end);
    return line;
}

std::optional<bool> truth_value(std::string_view value) {
    // "false" is the longest word accepted, so a longer value is refused before it is copied for
    // lowering.
    if (value.size() > 5)
        return std::nullopt;
    const std::string lowered = ascii_lower(value);
    if (lowered == "1" || lowered == "yes" || lowered == "true" || lowered == "on")
        return true;
    if (lowered == "0" || lowered == "no" || lowered == "false" || lowered == "off")
        return false;
    return std::nullopt;
}

std::string fetch_operation(const char* verb, const std::string& option,
                            const std::string& section) {
    return std::string(verb) + " option " + quoted(option) + " in section " + quoted(section);
}

} // namespace

// Resolves the references of one fetch. Each option is resolved once per
// fetch and its text reused, so a value naming one option 100,000 times
// costs one copy per reference, and a tree of references costs the size of
// its result rather than the number of its paths.
struct IniDocument::Resolver {
    // An option's finished expansion, stored only once complete and keyed by its position in
    // section.options.
    struct Resolved {
        std::string text;
        size_t height; // the longest chain of references below the option
    };

    const Section& section;
    const char* verb;
    std::unordered_map<size_t, Resolved> resolved;
    std::vector<size_t> active; // the options being resolved, outermost first

    // The fetched option goes on `active` first, so that a reference back to it counts as a cycle
    // and active.front() names it in errors.
    std::string resolve(size_t at) {
        active.push_back(at);
        std::string text;
        expand(at, text);
        return text;
    }

    // Appends the resolved value of option `at` to `out`; returns its height.
    size_t expand(size_t at, std::string& out) {
        const std::string_view raw = section.options[at].value;
        // The limit applies to each option's own expansion, so the texts in the middle of a chain
        // are bounded as well as the final one.
        const size_t limit = raw.size() + MAX_GROWTH;
        size_t height = 0;
        for (size_t pos = 0;;) {
            const size_t percent = raw.find('%', pos);
            // Without a further '%', the count is far larger than the rest of the text and substr
            // clips it, which appends the tail.
            out.append(raw.substr(pos, percent - pos));
            if (percent == std::string_view::npos)
                return height;
            // Both characters are passed over, so "100%%" gives "100%" and the second '%' cannot
            // start a reference.
            if (raw.compare(percent, 2, "%%") == 0) {
                out += '%';
                pos = percent + 2;
                continue;
            }
            // The name ends at the first ')'. In "%(a)s" at position 0, `close` is 3 and the
            // reference is 5 characters long; "%(a)x" is refused.
            const size_t close = raw.compare(percent, 2, "%(") == 0 ? raw.find(')', percent + 2)
                                                                    : std::string_view::npos;
            if (close == std::string_view::npos || raw.compare(close, 2, ")s") != 0)
                throw error(at, "\"%\" must be followed by \"%\" or \"(name)s\"");
            const std::string_view reference = raw.substr(percent, close + 2 - percent);
            const Resolved& target = follow(at, reference);
            height = std::max(height, target.height + 1);
            // active.size() - 1 references lead to this option, one more to the target, and
            // target.height go on below it. With 4 active options and a height of 7 that is 3 + 1
            // + 7 = 11, one too many. A target reused from `resolved` may have been expanded at a
            // shallower level, so the sum is needed here too.
            if (active.size() - 1 + target.height + 1 > MAX_NESTING)
                throw nested_too_deep();
            // Tested before the append, so the oversized text is never built.
            if (out.size() + target.text.size() > limit)
                throw error(at, "references make the value more than 16 MiB longer");
            out += target.text;
            pos = close + 2;
        }
    }

    const Resolved& follow(size_t at, std::string_view reference) {
        // Cuts "%(" and ")s" off: "%(Name)s" has 8 characters, and the 4 from position 2 are
        // "Name". White space inside the brackets stays part of the name.
        const size_t target = section.index.find(
            fold_case(reference.substr(2, reference.size() - 4)), section.options);
        if (target == NameIndex<Option>::npos)
            throw error(at, quoted(std::string(reference)) + " refers to no option of the section");
        // Comes before the depth test, so a loop is reported as a cycle and not as deep nesting.
        if (std::find(active.begin(), active.end(), target) != active.end())
            throw error(at, quoted(std::string(reference)) + " makes a cycle of references");
        if (const auto done = resolved.find(target); done != resolved.end())
            return done->second;
        // Eleven active options already mean ten references. Stopping here bounds the recursion,
        // since the sum in expand is only tested after the target has been expanded.
        if (active.size() > MAX_NESTING)
            throw nested_too_deep();
        active.push_back(target);
        Resolved result;
        result.height = expand(target, result.text);
        active.pop_back();
        return resolved.emplace(target, std::move(result)).first->second;
    }

    // Names the option fetched: which link of its chain is one too many
    // depends on the path the references took.
    Error nested_too_deep() const {
        return error(active.front(), "more than 10 nested references");
    }

    // The message names the option whose text is at fault, the operation the one fetched. If a is
    // "%(b)s" and b is "50%", getting a reports b in the message and a in the operation.
    Error error(size_t at, const std::string& what) const {
        const Option& option = section.options[at];
        return Error("InterpolationError", describe(section, option) + what,
                     fetch_operation(verb, section.options[active.front()].name, section.name));
    }
};

// "<source>, line <n>: option "<name>" in section "<section>": ", the line
// left out for an option the program set.
std::string IniDocument::describe(const Section& section, const Option& option) {
    std::string text;
    if (option.line != 0)
        text = section.source + ", line " + std::to_string(option.line) + ": ";
    return text + "option " + quoted(option.name) + " in section " + quoted(section.name) + ": ";
}

IniDocument::IniDocument(bool interpolation) : interpolation_(interpolation) {}

bool IniDocument::read(const std::string& path) {
    // An empty regular file still yields a text, so it counts as read.
    const std::optional<std::string> text = read_text_file(path);
    if (text)
        read_string(*text, path);
    return text.has_value();
}

// Sections and options are added as their lines are parsed, so those before a faulty line stay in
// the document when this throws.
void IniDocument::read_string(std::string_view text, const std::string& source) {
    size_t number = 0;
    const auto fail = [&](const std::string& what) {
        return Error("IniError", source + ", line " + std::to_string(number) + ": " + what,
                     "read " + quoted(source));
    };
    // Points into sections_, which may move when a section is added; it is set anew at that same
    // moment.
    Section* section = nullptr;
    for (std::string_view rest = text; !rest.empty();) {
        std::string_view line = next_line(rest);
        ++number;
        // Checked before comments are skipped, so bad bytes in a comment are an error too.
        if (!is_utf8(line))
            throw fail("bytes that are not valid UTF-8");
        line = strip(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        // Both brackets must be there: "[a]=b" is an option named "[a]", whereas "[a=b]" is a
        // section named "a=b".
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string name(line.substr(1, line.size() - 2));
            if (name.empty())
                throw fail("\"[]\": empty section name");
            // The index covers the whole document, so a section held from an earlier read is
            // refused as well.
            if (section_index_.find(name, sections_) != NameIndex<Section>::npos)
                throw fail("section " + quoted(name) + " given twice");
            section = &add_section(std::move(name));
            section->source = source;
            continue;
        }
        // Only the first '=' splits: "Exec = a=b" gives "exec" and "a=b". With nothing after it
        // the value is empty.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            throw fail("neither a section header nor an option");
        std::string name = fold_case(strip(line.substr(0, equals)));
        if (name.empty())
            throw fail("option without a name");
        if (section == nullptr)
            throw fail("option " + quoted(name) + " before the first section");
        if (section->index.find(name, section->options) != NameIndex<Option>::npos)
            throw fail("option " + quoted(name) + " given twice in section " +
                       quoted(section->name));
        // `number` is at least 1 here, which leaves 0 free to mark options set by the program.
        section->options.push_back(
            {std::move(name), std::string(strip(line.substr(equals + 1))), number});
        section->index.insert(section->options.size() - 1, section->options);
    }
}

bool IniDocument::has_section(const std::string& section) const {
    return find_section(section) != nullptr;
}

std::vector<std::string> IniDocument::options(const std::string& section) const {
    const Section* found = find_section(section);
    if (found == nullptr)
        throw Error("NoSectionError", "no section " + quoted(section),
                    "list options of section " + quoted(section));
    std::vector<std::string> names;
    names.reserve(found->options.size());
    for (const Option& option : found->options)
        names.push_back(option.name);
    return names;
}

// find_option does not tell a missing section from a missing option, so the two look-ups are made
// here, each with its own kind of error.
std::string IniDocument::get(const std::string& section, const std::string& option) const {
    const std::string name = fold_case(option);
    const Section* found = find_section(section);
    if (found == nullptr)
        throw Error("NoSectionError", "no section " + quoted(section),
                    fetch_operation("get", name, section));
    const size_t at = found->index.find(name, found->options);
    if (at == NameIndex<Option>::npos)
        throw Error("NoOptionError", "no option " + quoted(name) + " in section " + quoted(section),
                    fetch_operation("get", name, section));
    return value_of(*found, at, "get");
}

// The fallback covers absence alone; an option that is present but cannot be resolved still
// throws.
std::string IniDocument::get(const std::string& section, const std::string& option,
                             const std::string& fallback) const {
    const Found found = find_option(section, option);
    if (found.section == nullptr)
        return fallback;
    return value_of(*found.section, found.at, "get");
}

bool IniDocument::getboolean(const std::string& section, const std::string& option,
                             bool fallback) const {
    const Found found = find_option(section, option);
    if (found.section == nullptr)
        return fallback;
    // The resolved text is what gets tested, so a truth value may come from a reference.
    const std::string value = value_of(*found.section, found.at, "get boolean");
    if (const std::optional<bool> truth = truth_value(value))
        return *truth;
    const Option& held = found.section->options[found.at];
    const std::string shown = value.size() <= MAX_QUOTED_VALUE
                                  ? quoted(value)
                                  : "a value of " + std::to_string(value.size()) + " bytes";
    throw Error("ValueError", describe(*found.section, held) + shown + " is not a truth value",
                fetch_operation("get boolean", held.name, section));
}

void IniDocument::set(const std::string& section, const std::string& option,
                      const std::string& value) {
    std::string name = fold_case(option);
    Section* found = find_section(section);
    if (found == nullptr)
        throw Error("NoSectionError", "no section " + quoted(section),
                    fetch_operation("set", name, section));
    if (const size_t at = found->index.find(name, found->options); at != NameIndex<Option>::npos) {
        found->options[at].value = value;
        // The new value is not the one on the line read, so errors must stop naming that line.
        found->options[at].line = 0;
    } else {
        found->options.push_back({std::move(name), value, 0});
        found->index.insert(found->options.size() - 1, found->options);
    }
}

void IniDocument::set_section(const std::string& section,
                              const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (Section* found = find_section(section)) {
        // The section keeps its place in the document. Positions left in the index would point at
        // options that are gone.
        found->options.clear();
        found->index.clear();
    } else {
        add_section(section);
    }
    // A name repeated in `pairs`, also after folding, keeps its first place and takes the last
    // value.
    for (const auto& [option, value] : pairs)
        set(section, option, value);
}

// Held values go out with their "%%" and references intact, so reading the text back does not lose
// them.
void IniDocument::write(std::string& file) const {
    for (const Section& section : sections_) {
        file += '[';
        file += section.name;
        file += "]\n";
        for (const Option& option : section.options) {
            file += option.name;
            file += " = ";
            file += option.value;
            file += '\n';
        }
        file += '\n';
    }
}

// The pointer is good only until the next section is added, which may move them all.
const IniDocument::Section* IniDocument::find_section(const std::string& name) const {
    const size_t at = section_index_.find(name, sections_);
    return at == NameIndex<Section>::npos ? nullptr : &sections_[at];
}

IniDocument::Section* IniDocument::find_section(const std::string& name) {
    // Casting const away is sound because this overload is only called on a document that is not
    // const.
    return const_cast<Section*>(std::as_const(*this).find_section(name));
}

IniDocument::Found IniDocument::find_option(const std::string& section,
                                            const std::string& option) const {
    const Section* found = find_section(section);
    if (found == nullptr)
        return {nullptr, 0};
    const size_t at = found->index.find(fold_case(option), found->options);
    if (at == NameIndex<Option>::npos)
        return {nullptr, 0};
    return {found, at};
}

IniDocument::Section& IniDocument::add_section(std::string name) {
    Section& section = sections_.emplace_back();
    // The name is set before the index is handed the vector, as the section is to be found by it.
    section.name = std::move(name);
    section_index_.insert(sections_.size() - 1, sections_);
    return section;
}

std::string IniDocument::value_of(const Section& section, size_t at, const char* verb) const {
    // With interpolation off a '%' is an ordinary character and cannot cause an error.
    if (!interpolation_)
        return section.options[at].value;
    // A new Resolver for each fetch means no expansion outlives a later set().
    return Resolver{section, verb, {}, {}}.resolve(at);
}
