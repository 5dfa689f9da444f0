/*
 * Finds out what kind of mail source a path is and passes its messages to the sink through the
 * Maildir, mbox or single-message reader. A message file that fails with MailError is reported as
 * skipped, while a missing path or a special file throws to the caller.
 */
#include "mail_source.h"

#include <sys/stat.h>

#include <fstream>

#include "mime_reader.h"

namespace mailstore {

std::optional<MailMessage> read_message_or_skip(const std::string& path, MessageSink& sink) {
    try {
        return read_message_file(path);
    } catch (const MailError& e) {
        sink.skipped(path, e.what());
        return std::nullopt;
    }
}

void read_message_source(const std::string& path, MessageSink& sink) {
    if (std::optional<MailMessage> message = read_message_or_skip(path, sink))
        sink.message(std::move(*message), path);
}

void read_source(const std::string& path, MessageSink& sink) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) throw MailError(path + ": no such file or folder");
    if (S_ISDIR(info.st_mode)) return read_maildir(path, sink);
    if (!S_ISREG(info.st_mode)) throw MailError(path + ": not a file or folder");
    std::ifstream file(path, std::ios::binary);
    char start[5] = {};
    if (info.st_size == 0 && !path.ends_with(".eml")) return;  // an empty mailbox
    // Fewer than five bytes cannot hold "From ", so such a file, an empty .eml included, is read
    // as one message.
    if (!file.read(start, sizeof start)) return read_message_source(path, sink);
    if (std::string_view(start, sizeof start) == "From ") return read_mbox(path, sink);
    read_message_source(path, sink);
}

}  // namespace mailstore
