// ceres: lists the resources of a module file and writes one resource out.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "module_file.h"

namespace {

using ce::resources::ResourceEntry;
using ce::resources::ResourceId;

constexpr const char* kUsage =
    "usage: ceres MODULE\n"
    "       ceres MODULE TYPE ID [LANGUAGE] [-o FILE]\n"
    "\n"
    "Without TYPE and ID, lists the resources that the module file (a library\n"
    "or a program) carries: type, identifier, language and size, one a line.\n"
    "\n"
    "With TYPE and ID, writes that resource's bytes to standard output, or to\n"
    "FILE with -o. TYPE is ICON, GROUP_ICON, a number or a name such as WAVE;\n"
    "ID is a number or a name; names are matched without regard to case.\n"
    "LANGUAGE is decimal or 0x hex (1031 = 0x0407); without it, or with 0, the\n"
    "neutral language is taken, else the user's, else the lowest one there is.\n"
    "\n"
    "The exit status is 0 on success and 1 on any failure.\n";

// An empty lookup asks for the listing. An empty output means standard output, which is
// unambiguous because parse_options refuses an empty FILE after -o.
struct Options {
    std::string module;
    std::vector<std::string> lookup;  // TYPE ID [LANGUAGE]
    std::string output;
};

int fail(const std::string& message) {
    std::cerr << "ceres: " << message << "\n";
    return 1;
}

// Takes decimal digits, or hex after a lower-case "0x": "0x409" gives 1033. "1031x" is refused
// because stoul stops after 4 of its 5 characters. Text without a number, or with one too big for
// unsigned long, makes stoul throw, which also yields nothing.
std::optional<uint16_t> parse_language(const std::string& text) {
    try {
        size_t used = 0;
        unsigned long value = std::stoul(text, &used, text.starts_with("0x") ? 16 : 10);
        // stoul accepts a minus sign and wraps the value round, so the sign is tested for
        // separately; 0xFFFF is the most that the cast below keeps whole.
        if (used != text.size() || text.starts_with('-') || value > 0xFFFF) return std::nullopt;
        return static_cast<uint16_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Collects the cells as text first, because a column's width is known only once each row has been
// seen; the heading counts too.
int list(const ce::resources::ResourceTable& table) {
    std::vector<std::vector<std::string>> rows{{"TYPE", "ID", "LANGUAGE", "SIZE"}};
    for (const ResourceEntry& e : table.entries())
        rows.push_back({ce::resources::describe_type(e.type), ce::resources::describe_name(e.name),
                        std::to_string(e.language), std::to_string(e.data.size())});
    std::vector<size_t> widths(4, 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Pads to the widest cell plus two blanks: in a column 11 wide, "10" is followed by 11
            // blanks. The last column needs no padding.
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        std::cout << line << "\n";
    }
    // Output is buffered, so a write error such as a full disk may show only at this flush.
    return std::cout.flush() ? 0 : fail("cannot write the listing");
}

int extract(const ce::resources::ResourceTable& table, const Options& options) {
    auto type = ce::resources::parse_id(options.lookup[0], true);
    auto name = ce::resources::parse_id(options.lookup[1], false);
    if (!type) return fail("TYPE '" + options.lookup[0] + "' is not a type");
    if (!name) return fail("ID '" + options.lookup[1] + "' is not an identifier");
    std::optional<uint16_t> language;
    if (options.lookup.size() == 3) {
        language = parse_language(options.lookup[2]);
        if (!language) return fail("LANGUAGE '" + options.lookup[2] + "' is not a language number");
    }
    auto found = table.find(*type, *name, language, ce::resources::user_language());
    std::string what =
        ce::resources::describe_type(*type) + " " + ce::resources::describe_name(*name);
    // Each kind of miss returns here, so found.index is dereferenced below only after kNone.
    switch (found.miss) {
        case ce::resources::Miss::kType:
            return fail(options.module + ": no resources of type " +
                        ce::resources::describe_type(*type));
        case ce::resources::Miss::kName:
            return fail(options.module + ": no resource " + what);
        case ce::resources::Miss::kLanguage:
            return fail(options.module + ": resource " + what + " is not there in language " +
                        std::to_string(language.value_or(0)));
        case ce::resources::Miss::kNone:
            break;
    }
    const auto& data = table.entries()[*found.index].data;
    const char* bytes = reinterpret_cast<const char*>(data.data());
    if (!options.output.empty()) {
        // Opened only once the resource is found, so a failed lookup leaves an existing FILE
        // untouched.
        std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
        // A failed open leaves the stream in a failed state, so this one check covers opening,
        // writing and flushing.
        if (!out.write(bytes, static_cast<std::streamsize>(data.size())) || !out.flush())
            return fail(options.output + ": cannot write");
        return 0;
    }
    if (isatty(STDOUT_FILENO))
        return fail("not writing binary data to a terminal; redirect the output or use -o FILE");
    if (!std::cout.write(bytes, static_cast<std::streamsize>(data.size())) || !std::cout.flush())
        return fail("cannot write the resource");
    return 0;
}

// Reads the command line; nothing when it is malformed.
std::optional<Options> parse_options(std::span<char*> args) {
    Options options;
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "-o") {
            if (i + 1 == args.size() || !options.output.empty()) return std::nullopt;
            options.output = args[++i];
            if (options.output.empty()) return std::nullopt;
        } else if (arg.size() > 1 && arg.starts_with('-')) {
            // A lone "-" has size 1 and passes as a plain word; longer ones such as "--list" are
            // refused.
            return std::nullopt;
        } else {
            words.push_back(arg);
        }
    }
    // Two words would be a TYPE without an ID. extract relies on this check when it reads
    // lookup[0] and lookup[1].
    if (words.size() != 1 && words.size() != 3 && words.size() != 4) return std::nullopt;
    if (words.size() == 1 && !options.output.empty()) return std::nullopt;
    options.module = words[0];
    options.lookup.assign(words.begin() + 1, words.end());
    return options;
}

int run(std::span<char*> args) {
    // Help is looked for before parsing, so it works even beside an otherwise malformed command
    // line.
    for (std::string arg : args)
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
    auto options = parse_options(args);
    if (!options) {
        std::cerr << kUsage;
        return 1;
    }
    // Must outlive the calls below, as the table's entries point into bytes that this object owns.
    // table() dereferences an optional, so error() has to be checked first.
    ceres::ModuleFile file(options->module);
    if (!file.error().empty()) return fail(options->module + ": " + file.error());
    return options->lookup.empty() ? list(file.table()) : extract(file.table(), *options);
}

}  // namespace

// An exception that leaves run, for example when memory runs out, becomes a message and status 1
// instead of terminating the process.
int main(int argc, char** argv) {
    try {
        return run(std::span<char*>(argv + 1, static_cast<size_t>(argc - 1)));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
