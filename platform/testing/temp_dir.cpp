/*
 * Provides tests with a uniquely named folder under the system's temporary directory, and with
 * whole-file reading and writing in binary mode, so that bytes are kept as they are.
 */
#include "ce/testing/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ce::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ce-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name only after the call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Files a test made read-only must still go.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    // An empty file makes this insertion set the fail bit of `text`, which does no harm: the
    // result is an empty string.
    text << in.rdbuf();
    return text.str();
}

}  // namespace ce::testing
