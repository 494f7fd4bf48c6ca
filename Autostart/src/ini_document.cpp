#include "ini_document.hpp"

#include "files.hpp"
#include "text.hpp"
#include "zandrel/error.hpp"
#include "zandrel/unicode.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

namespace zandrel::autostart {

namespace {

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

// `get option "<option>" in section "<section>" of "<source>"`, the file
// left out for a section the program made or one that is absent.
std::string fetch_operation(const char* verb, const std::string& option, const std::string& section,
                            const std::string& source = {}) {
    std::string text =
        std::string(verb) + " option " + quoted(option) + " in section " + quoted(section);
    if (!source.empty())
        text += " of " + quoted(source);
    return text;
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
    std::unordered_map<const Option*, Resolved> resolved;
    std::vector<const Option*> active; // the options being resolved, outermost first

    std::string resolve(const Option& option) {
        active.push_back(&option);
        std::string text;
        expand(option, text);
        return text;
    }

    // Appends the resolved value of `option` to `out`; returns its height.
    size_t expand(const Option& option, std::string& out) {
        const std::string_view raw = option.value;
        const size_t limit = raw.size() + MAX_GROWTH;
        size_t height = 0;
        for (size_t pos = 0;;) {
            const size_t percent = raw.find('%', pos);
            out.append(raw.substr(pos, percent - pos));
            if (percent == std::string_view::npos)
                return height;
            if (raw.compare(percent, 2, "%%") == 0) {
                out += '%';
                pos = percent + 2;
                continue;
            }
            const size_t close = raw.compare(percent, 2, "%(") == 0 ? raw.find(')', percent + 2)
                                                                    : std::string_view::npos;
            if (close == std::string_view::npos || raw.compare(close, 2, ")s") != 0)
                throw error(option, "\"%\" must be followed by \"%\" or \"(name)s\"");
            const std::string_view reference = raw.substr(percent, close + 2 - percent);
            const Resolved& target = follow(option, reference);
            height = std::max(height, target.height + 1);
            if (active.size() - 1 + target.height + 1 > MAX_NESTING)
                throw nested_too_deep();
            if (out.size() + target.text.size() > limit)
                throw error(option, "references make the value more than " +
                                        std::to_string(MAX_GROWTH >> 20) + " MiB longer");
            out += target.text;
            pos = close + 2;
        }
    }

    const Resolved& follow(const Option& from, std::string_view reference) {
        const Option* target =
            section.options.find(fold_case(reference.substr(2, reference.size() - 4)));
        if (target == nullptr)
            throw error(from, quoted(reference) + " refers to no option of the section");
        if (std::find(active.begin(), active.end(), target) != active.end())
            throw error(from, quoted(reference) + " makes a cycle of references");
        if (const auto done = resolved.find(target); done != resolved.end())
            return done->second;
        if (active.size() > MAX_NESTING)
            throw nested_too_deep();
        active.push_back(target);
        Resolved result;
        result.height = expand(*target, result.text);
        active.pop_back();
        return resolved.emplace(target, std::move(result)).first->second;
    }

    // Names the option fetched: which link of its chain is one too many
    // depends on the path the references took.
    Error nested_too_deep() const {
        return error(*active.front(),
                     "more than " + std::to_string(MAX_NESTING) + " nested references");
    }

    // The fetch that runs the resolver names the operation and the file.
    Error error(const Option& option, const std::string& what) const {
        return Error("InterpolationError", describe(section, option) + what);
    }
};

std::string IniDocument::describe(const Section& section, const Option& option) {
    std::string text;
    if (option.line != 0)
        text = "line " + std::to_string(option.line) + ": ";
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

void IniDocument::read_string(std::string_view text, const std::string& source) {
    step("read " + quoted(source), [&] {
        size_t number = 0;
        const auto fail = [&](const std::string& what) {
            return Error("IniError", "line " + std::to_string(number) + ": " + what);
        };
        Section* section = nullptr;
        for (std::string_view rest = text; !rest.empty();) {
            std::string_view line = next_line(rest);
            ++number;
            if (!is_utf8(line))
                throw fail("bytes that are not valid UTF-8");
            line = strip(line);
            if (line.empty() || line.front() == '#' || line.front() == ';')
                continue;
            if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
                std::string name(line.substr(1, line.size() - 2));
                if (name.empty())
                    throw fail("\"[]\": empty section name");
                if (sections_.find(name) != nullptr)
                    throw fail("section " + quoted(name) + " given twice");
                section = &sections_.add({std::move(name), source, {}});
                continue;
            }
            const size_t equals = line.find('=');
            if (equals == std::string_view::npos)
                throw fail("neither a section header nor an option");
            std::string name = fold_case(strip(line.substr(0, equals)));
            if (name.empty())
                throw fail("option without a name");
            if (section == nullptr)
                throw fail("option " + quoted(name) + " before the first section");
            if (section->options.find(name) != nullptr)
                throw fail("option " + quoted(name) + " given twice in section " +
                           quoted(section->name));
            section->options.add(
                {std::move(name), std::string(strip(line.substr(equals + 1))), number});
        }
    });
}

bool IniDocument::has_section(const std::string& section) const {
    return sections_.find(section) != nullptr;
}

std::vector<std::string> IniDocument::options(const std::string& section) const {
    const Section* found = sections_.find(section);
    if (found == nullptr)
        throw Error("NoSectionError", "no section " + quoted(section),
                    "list options of section " + quoted(section));
    std::vector<std::string> names;
    names.reserve(found->options.size());
    for (const Option& option : found->options)
        names.push_back(option.name);
    return names;
}

std::string IniDocument::get(const std::string& section, const std::string& option) const {
    const std::string name = fold_case(option);
    const Section* found = sections_.find(section);
    if (found == nullptr)
        throw Error("NoSectionError", "no section " + quoted(section),
                    fetch_operation("get", name, section));
    const Option* held = found->options.find(name);
    if (held == nullptr)
        throw Error("NoOptionError", "no option " + quoted(name) + " in section " + quoted(section),
                    fetch_operation("get", name, section, found->source));
    return value_of({found, held}, "get");
}

std::string IniDocument::get(const std::string& section, const std::string& option,
                             const std::string& fallback) const {
    const Found found = find_option(section, option);
    if (found.section == nullptr)
        return fallback;
    return value_of(found, "get");
}

bool IniDocument::getboolean(const std::string& section, const std::string& option,
                             bool fallback) const {
    const Found found = find_option(section, option);
    if (found.section == nullptr)
        return fallback;
    const std::string value = value_of(found, "get boolean");
    if (const std::optional<bool> truth = truth_value(value))
        return *truth;
    const std::string shown = value.size() <= MAX_QUOTED_VALUE
                                  ? quoted(value)
                                  : "a value of " + std::to_string(value.size()) + " bytes";
    throw Error("ValueError",
                describe(*found.section, *found.option) + shown + " is not a truth value",
                fetch_operation("get boolean", found.option->name, section, found.section->source));
}

void IniDocument::set(const std::string& section, const std::string& option,
                      const std::string& value) {
    std::string name = fold_case(option);
    Section* found = sections_.find(section);
    if (found == nullptr)
        throw Error("NoSectionError", "no section " + quoted(section),
                    fetch_operation("set", name, section));
    if (Option* held = found->options.find(name)) {
        held->value = value;
        held->line = 0;
    } else {
        found->options.add({std::move(name), value, 0});
    }
}

void IniDocument::set_section(const std::string& section,
                              const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (Section* found = sections_.find(section))
        found->options.clear();
    else
        sections_.add({section, {}, {}});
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

IniDocument::Found IniDocument::find_option(const std::string& section,
                                            const std::string& option) const {
    const Section* found = sections_.find(section);
    if (found == nullptr)
        return {nullptr, nullptr};
    const Option* held = found->options.find(fold_case(option));
    if (held == nullptr)
        return {nullptr, nullptr};
    return {found, held};
}

std::string IniDocument::value_of(const Found& found, const char* verb) const {
    if (!interpolation_)
        return found.option->value;
    return step(
        fetch_operation(verb, found.option->name, found.section->name, found.section->source), [&] {
            return Resolver{*found.section, {}, {}}.resolve(*found.option);
        });
}

} // namespace zandrel::autostart
