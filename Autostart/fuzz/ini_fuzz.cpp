// Fuzzes the INI document: the first byte chooses interpolation, the rest is
// the text. Whatever read_string accepts must hold what the text says,
// survive every look-up and come back the same through write() and
// read_string(), and through set_section().
#include "ini_document.hpp"
#include "text.hpp"
#include "zandrel/error.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using zandrel::Error;
using zandrel::autostart::fold_case;
using zandrel::autostart::IniDocument;

// Large enough for any real file; larger inputs only slow the search.
constexpr size_t MAX_INPUT = 64 << 10;
// References can make one fetch cost up to the 16 MiB limit a level: past
// this much time on one input, fetching stops so a reference bomb is no
// timeout.
constexpr std::chrono::seconds FETCH_BUDGET{3};

struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> options;
};

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// The sections of write()'s text: "[name]\n", "name = value\n" a line,
// "\n". A text of any other shape is a fault of write().
std::vector<Section> sections_of(std::string_view text) {
    std::vector<Section> sections;
    bool in_section = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        check(end != std::string_view::npos);
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!in_section) {
            check(line.size() > 2 && line.front() == '[' && line.back() == ']');
            sections.push_back({std::string(line.substr(1, line.size() - 2)), {}});
            in_section = true;
        } else if (line.empty()) {
            in_section = false;
        } else {
            const size_t equals = line.find('=');
            check(equals != std::string_view::npos && equals >= 2 && line[equals - 1] == ' ' &&
                  equals + 1 < line.size() && line[equals + 1] == ' ');
            sections.back().options.emplace_back(line.substr(0, equals - 1),
                                                 line.substr(equals + 2));
        }
    }
    check(!in_section);
    return sections;
}

std::string_view strip(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The sections of a text that read_string accepted, found the plain way:
// an independent view of what the document must hold.
std::vector<Section> sections_read(std::string_view text) {
    std::vector<Section> sections;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.find('\r'));
        const std::string_view line = strip(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos       ? text.size()
                           : text.compare(end, 2, "\r\n") == 0 ? end + 2
                                                               : end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({std::string(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        const size_t equals = line.find('=');
        sections.back().options.emplace_back(fold_case(strip(line.substr(0, equals))),
                                             strip(line.substr(equals + 1)));
    }
    return sections;
}

bool operator==(const Section& a, const Section& b) {
    return a.name == b.name && a.options == b.options;
}

struct Fetched {
    std::optional<std::string> value;
    std::optional<bool> truth;
    std::string value_error; // kinds of the errors, empty for none
    std::string truth_error;
};

Fetched fetch(const IniDocument& doc, const std::string& section, const std::string& option) {
    Fetched result;
    try {
        result.value = doc.get(section, option);
        check(doc.get(section, option, "fallback") == *result.value);
    } catch (const Error& error) {
        result.value_error = error.kind();
        check(error.kind() == "InterpolationError");
    }
    try {
        result.truth = doc.getboolean(section, option, false);
    } catch (const Error& error) {
        result.truth_error = error.kind();
        check(error.kind() == "InterpolationError" || error.kind() == "ValueError");
    }
    return result;
}

bool same(const Fetched& a, const Fetched& b) {
    return a.value == b.value && a.truth == b.truth && a.value_error == b.value_error &&
           a.truth_error == b.truth_error;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > MAX_INPUT)
        return 0;
    const bool interpolation = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    IniDocument doc(interpolation);
    try {
        doc.read_string(text, "fuzz");
    } catch (const Error& error) {
        check(error.kind() == "IniError");
        return 0;
    }
    std::string written;
    doc.write(written);
    const std::vector<Section> sections = sections_of(written);
    check(sections == sections_read(text));

    IniDocument again(interpolation);
    try {
        again.read_string(written, "written");
    } catch (const Error&) {
        __builtin_trap();
    }
    std::string rewritten;
    again.write(rewritten);
    check(rewritten == written);

    IniDocument built(interpolation);
    for (const Section& section : sections)
        built.set_section(section.name, section.options);
    std::string built_text;
    built.write(built_text);
    check(built_text == written);

    const auto start = std::chrono::steady_clock::now();
    for (const Section& section : sections) {
        check(doc.has_section(section.name) && again.has_section(section.name));
        std::vector<std::string> names;
        for (const auto& option : section.options)
            names.push_back(option.first);
        check(doc.options(section.name) == names && again.options(section.name) == names);
        check(doc.get(section.name, "", "\x01") == "\x01");
        for (const std::string& name : names) {
            if (std::chrono::steady_clock::now() - start > FETCH_BUDGET)
                return 0;
            check(same(fetch(doc, section.name, name), fetch(again, section.name, name)));
        }
    }
    return 0;
}
