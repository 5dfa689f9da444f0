#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "ce/internal/sound_output.h"

namespace ce {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// The number of a recording's file name ("0042.wav" is 42), or 0 for any
// other name.
uint64_t recording_number(const std::string& name) {
    constexpr std::string_view kSuffix = ".wav";
    if (name.size() < 4 + kSuffix.size() || !name.ends_with(kSuffix)) return 0;
    const char* first = name.data();
    const char* last = first + name.size() - kSuffix.size();
    uint64_t number = 0;
    auto [end, ec] = std::from_chars(first, last, number);
    return ec == std::errc{} && end == last ? number : 0;
}

std::string recording_name(uint64_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "%04llu.wav", static_cast<unsigned long long>(number));
    return name;
}

}  // namespace

bool record_clip(const std::string& folder, std::span<const uint8_t> image, std::string& written,
                 std::string& detail) {
    std::error_code error;
    uint64_t highest = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        highest = std::max(highest, recording_number(it->path().filename().string()));
    if (error) {
        detail = folder + ": " + error.message();
        return false;
    }
    // Another process may take the same number meanwhile: the file is created
    // only if it does not exist yet, and the next number is tried otherwise.
    for (uint64_t number = highest + 1;; ++number) {
        written = folder + "/" + recording_name(number);
        UniqueFile file(std::fopen(written.c_str(), "wbx"));
        if (!file) {
            if (errno == EEXIST) continue;
            detail = written + ": " + std::strerror(errno);
            return false;
        }
        bool complete = std::fwrite(image.data(), 1, image.size(), file.get()) == image.size();
        complete = std::fclose(file.release()) == 0 && complete;
        if (complete) return true;
        detail = written + ": cannot be written";
        std::remove(written.c_str());
        return false;
    }
}

}  // namespace ce
