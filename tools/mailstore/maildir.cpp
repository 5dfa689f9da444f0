#include <algorithm>
#include <filesystem>
#include <vector>

#include "mail_source.h"
#include "mime_reader.h"

namespace mailstore {
namespace {

struct MaildirEntry {
    std::string name;
    std::filesystem::path path;
    bool read;
};

// The "S" (seen) flag among the info flags after ":2,".
bool seen(const std::string& name) {
    const size_t info = name.rfind(":2,");
    return info != std::string::npos && name.find('S', info + 3) != std::string::npos;
}

void list(const std::filesystem::path& folder, bool is_new, std::vector<MaildirEntry>& out) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.' || !entry.is_regular_file(error)) continue;
        out.push_back({name, entry.path(), !is_new && seen(name)});
    }
}

}  // namespace

void read_maildir(const std::string& path, MessageSink& sink) {
    const std::filesystem::path root(path);
    std::error_code error;
    const bool has_cur = std::filesystem::is_directory(root / "cur", error);
    const bool has_new = std::filesystem::is_directory(root / "new", error);
    if (!has_cur && !has_new)
        throw MailError(path + ": a folder without cur/ or new/ is no Maildir");

    std::vector<MaildirEntry> entries;
    list(root / "cur", false, entries);
    list(root / "new", true, entries);
    std::sort(entries.begin(), entries.end(),
              [](const MaildirEntry& a, const MaildirEntry& b) { return a.name < b.name; });

    for (const MaildirEntry& entry : entries) {
        const std::string origin = entry.path.string();
        MailMessage message;
        try {
            message = read_message_file(origin);
        } catch (const MailError& e) {
            sink.skipped(origin, e.what());
            continue;
        }
        message.read = entry.read;
        sink.message(std::move(message), origin);
    }
}

}  // namespace mailstore
