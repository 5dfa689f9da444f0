#include <algorithm>
#include <filesystem>
#include <vector>

#include "mail_source.h"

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

// Why an entry that is no message file is passed over; "" for a message
// file (a regular file, or a link to one).
std::string not_a_message(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    if (entry.is_regular_file(error)) return {};
    if (entry.is_symlink(error) && !entry.exists(error))
        return "a symbolic link that leads nowhere";
    if (entry.is_directory(error)) return "a folder, not a message file";
    if (entry.is_fifo(error)) return "a FIFO, not a message file";
    return "not a regular file";
}

// Hidden files are no messages and pass without a word; any other entry
// that is no message file is named with the reason.
void list(const std::filesystem::path& folder, bool is_new, std::vector<MaildirEntry>& out,
          MessageSink& sink) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        if (const std::string reason = not_a_message(entry); !reason.empty())
            sink.skipped(entry.path().string(), reason);
        else
            out.push_back({name, entry.path(), !is_new && seen(name)});
    }
}

bool is_maildir(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder / "cur", error) ||
           std::filesystem::is_directory(folder / "new", error);
}

// The folder path a Maildir++ subfolder name stands for: ".Lists.rust" is
// Lists/rust. Empty for a name that is no subfolder's.
std::vector<std::string> subfolder_path(const std::string& name) {
    std::vector<std::string> path;
    if (name.size() < 2 || name.front() != '.') return path;
    size_t start = 1;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('.', start), name.size());
        if (end == start) return {};
        path.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return path;
}

void read_messages(const std::filesystem::path& root, MessageSink& sink) {
    std::vector<MaildirEntry> entries;
    list(root / "cur", false, entries, sink);
    list(root / "new", true, entries, sink);
    std::sort(entries.begin(), entries.end(),
              [](const MaildirEntry& a, const MaildirEntry& b) { return a.name < b.name; });

    for (const MaildirEntry& entry : entries) {
        const std::string origin = entry.path.string();
        std::optional<MailMessage> message = read_message_or_skip(origin, sink);
        if (!message) continue;
        message->read = entry.read;
        sink.message(std::move(*message), origin);
    }
}

}  // namespace

void read_maildir(const std::string& path, MessageSink& sink) {
    const std::filesystem::path root(path);
    if (!is_maildir(root)) throw MailError(path + ": a folder without cur/ or new/ is no Maildir");
    read_messages(root, sink);

    std::vector<std::pair<std::string, std::vector<std::string>>> subfolders;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        std::vector<std::string> folder = subfolder_path(name);
        if (!folder.empty() && is_maildir(entry.path())) subfolders.emplace_back(name, folder);
    }
    std::sort(subfolders.begin(), subfolders.end());
    for (const auto& [name, folder] : subfolders) {
        sink.folder(folder);
        read_messages(root / name, sink);
    }
    if (!subfolders.empty()) sink.folder({});
}

}  // namespace mailstore
