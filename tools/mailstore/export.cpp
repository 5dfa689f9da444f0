/*
 * Turns the messages of one folder into mail and puts them into numbered files or hands them to
 * sendmail. `export_command` checks the arguments, opens the store and finds the folder, then
 * picks `export_files` or `export_sendmail`. Both pass each message through `outgoing`, which
 * gathers or builds it, and then `write_outgoing`, which sends the bytes to a descriptor. A
 * `MailError` is caught for each message, so one that fails is reported and makes the exit code 1
 * while the others still go out.
 */
#include "export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ce/internal/u16.h"
#include "mime_writer.h"
#include "sendmail.h"
#include "store/failure.h"
#include "store/owner.h"
#include "store_access.h"
#include "stored_message.h"
#include "unique_fd.h"
#include "utf8.h"

namespace mailstore {
namespace {

using store::Kind;
using store::ObjectKey;
using store::TableKind;

constexpr const char* kExportUsage =
    "usage: mailstore export --folder PATH DIR\n"
    "       mailstore export [--folder PATH] --sendmail\n";

int usage(const std::string& message) {
    std::fprintf(stderr, "mailstore export: %s\n%s", message.c_str(), kExportUsage);
    return 2;
}

// What goes out for one message: the bytes it came in as, or a message
// built from its properties.
struct Outgoing {
    // When set, this is what is written and `built` stays empty; `write_outgoing` decides by this
    // pointer alone.
    std::shared_ptr<const Content> raw;
    MailMessage built;
};

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned, since a negative `char` would give a negative index after
    // the shift. Byte 0xAF becomes "af".
    for (const unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// The text of PR_BODY_W up to its first NUL: writers may store the
// terminator with the text.
std::string body_text(store::StoreFile& file, const ObjectKey& key) {
    std::string body = text_property(file, key, PR_BODY_W);
    // `strlen` stops at the first NUL or at the string's own terminator, so a body without a NUL
    // keeps its full length.
    body.resize(std::strlen(body.c_str()));
    return unix_newlines(body);
}

// Gathers one message for writing. Stored original bytes win and end the work at once; otherwise
// the subject, sender, recipients, time, body and attachments are read from properties. Throws
// `MailError` for an address that cannot be written in a header.
Outgoing outgoing(const std::shared_ptr<store::StoreFile>& file, const ObjectKey& key) {
    Outgoing out;
    // An original that is present but empty counts as absent, so the message is then built from
    // its properties.
    if (const auto value = file->find_value(key, PR_CE_MIME_TEXT); value && value->size > 0) {
        out.raw = value_content(file, key, PR_CE_MIME_TEXT);
        return out;
    }
    MailMessage& m = out.built;
    m.subject = text_property(*file, key, PR_SUBJECT_W);
    // Without a sender address of its own the message goes out under the store's owner. If there
    // is no owner either, `m.sender` stays unset, which the address check below allows for.
    if (std::string address = text_property(*file, key, PR_SENDER_EMAIL_ADDRESS_W);
        !address.empty())
        m.sender = Mailbox{text_property(*file, key, PR_SENDER_NAME_W), address};
    else if (const auto owner = store::store_owner(*file, key.store))
        m.sender = Mailbox{ce::to_utf8(owner->name), ce::to_utf8(owner->address)};
    for (const ObjectKey& r : all_rows(*file, {TableKind::Recipients, key.id, key.store})) {
        const std::optional<int64_t> type = number_property(*file, r, PR_RECIPIENT_TYPE);
        const std::string address = text_property(*file, r, PR_EMAIL_ADDRESS_W);
        // Rows without a type, with a type outside To, Cc and Bcc, or without an address are left
        // out and the message still goes. The range test also makes the cast below valid.
        if (!type || *type < MAPI_TO || *type > MAPI_BCC || address.empty()) continue;
        m.recipients.push_back({static_cast<RecipientType>(*type),
                                {text_property(*file, r, PR_DISPLAY_NAME_W), address}});
    }
    if (const auto time = number_property(*file, key, PR_MESSAGE_DELIVERY_TIME)) {
        const auto ticks = static_cast<uint64_t>(*time);
        // A FILETIME is two 32-bit halves, low one first: a tick count of 0x100000002 gives the
        // low half 2 and the high half 1.
        m.time = from_filetime({static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)});
    }
    m.body = body_text(*file, key);
    for (const ObjectKey& a : all_rows(*file, {TableKind::Attachments, key.id, key.store})) {
        std::shared_ptr<const Content> data = value_content(file, a, PR_ATTACH_DATA_BIN);
        m.attachments.push_back({text_property(*file, a, PR_ATTACH_FILENAME_W),
                                 text_property(*file, a, PR_ATTACH_MIME_TAG_W),
                                 data ? data : bytes_content({}),
                                 text_property(*file, a, PR_ATTACH_CONTENT_ID_W)});
    }
    // Refused here, before anything is started or written for the message.
    for (const Recipient& r : m.recipients)
        if (!is_safe_address(r.mailbox.address))
            throw MailError("unsafe recipient address \"" + single_line(r.mailbox.address) + "\"");
    if (m.sender && !is_safe_address(m.sender->address))
        throw MailError("unsafe sender address \"" + single_line(m.sender->address) + "\"");
    // The identifier follows from the entry identifier, so every export of
    // the message gives it the same one.
    m.message_id = hex(file->entry_id(key)) + "@mailstore.invalid";
    return out;
}

// Writes all `size` bytes or throws. `write` may take only part of them, as pipes often do, so the
// loop moves on by what was taken. An interrupted call is tried again, and a result of zero counts
// as a failure because otherwise the loop might never end.
void write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw MailError(std::string("write failed: ") + std::strerror(errno));
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void write_outgoing(const Outgoing& message, int fd) {
    if (!message.raw) return write_message(message.built, fd);
    auto reader = message.raw->open();
    char buffer[65536];
    while (size_t n = reader->read(buffer, sizeof buffer)) write_all(fd, buffer, n);
}

// `number` is the message's place in the folder, counted from 1, as both export loops count it.
// The subject is put on a single line so that a report stays one line.
std::string describe(store::StoreFile& file, const ObjectKey& key, size_t number) {
    return "message " + std::to_string(number) + " (\"" +
           single_line(text_property(file, key, PR_SUBJECT_W)) + "\")";
}

// A file under a name of its own until it is whole; removed unless kept.
struct PartFile {
    std::string path;
    bool kept = false;
    // Runs on every way out of `write_file`, including exceptions, so a failed export leaves no
    // partial file behind.
    ~PartFile() {
        if (!kept) ::unlink(path.c_str());
    }
};

// Writes DIR/NNNN.eml through a temporary name, so a file of that name is
// either the old one or the whole new one.
void write_file(const std::string& dir, size_t number, const Outgoing& message) {
    char name[32];
    // Pads to at least four digits: message 7 becomes "0007.eml", with ".0007.eml.part" as its
    // temporary name, while message 12345 keeps all five digits.
    std::snprintf(name, sizeof name, "%04zu.eml", number);
    const std::string path = dir + "/" + name;
    // In the same directory as the final file, because `rename` works only within one file system.
    PartFile part{dir + "/." + name + ".part"};
    UniqueFd fd(::open(part.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) throw MailError("cannot create " + part.path + ": " + std::strerror(errno));
    write_outgoing(message, fd.get());
    // The close comes first and its result counts, since some file systems report a failed write
    // only then. The rename follows only on success, so an incomplete file never takes the final
    // name.
    if (fd.close() != 0 || ::rename(part.path.c_str(), path.c_str()) != 0)
        throw MailError("cannot write " + path + ": " + std::strerror(errno));
    part.kept = true;
}

int export_files(const std::shared_ptr<store::StoreFile>& file, const ObjectKey& folder,
                 const std::string& dir) {
    // A directory that already exists is fine; files in it with the same numbers are replaced.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "mailstore export: cannot create %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    size_t number = 0, written = 0;
    int status = 0;
    for (const ObjectKey& key : all_rows(*file, {TableKind::Contents, folder.id, folder.store})) {
        // Counted before the attempt, so a message that fails leaves a gap: if the second of three
        // fails, 0001.eml and 0003.eml are written.
        ++number;
        try {
            // `outgoing` finishes before `write_file` begins, so a message refused for its
            // addresses creates no temporary file.
            write_file(dir, number, outgoing(file, key));
            ++written;
        } catch (const MailError& e) {
            std::fprintf(stderr, "mailstore export: %s not written: %s\n",
                         describe(*file, key, number).c_str(), e.what());
            status = 1;
        }
    }
    std::printf("exported %zu of %zu messages to %s\n", written, number, dir.c_str());
    return status;
}

// A message sendmail accepted is sent: it goes to Sent Items and is no
// longer unsent or submitted, in one transaction.
void mark_sent(store::StoreFile& file, const ObjectKey& key, const ObjectKey& sent) {
    store::StoreFile::Transaction transaction(file);
    const int64_t flags = number_property(file, key, PR_MESSAGE_FLAGS).value_or(0);
    // Clears just the two bits and keeps the rest: a read, submitted and unsent message with flags
    // 0x0D ends with 0x01. A message without the property starts from 0.
    file.set_prop(
        key, store::Prop{PR_MESSAGE_FLAGS,
                         static_cast<int32_t>(flags & ~int64_t{MSGFLAG_UNSENT | MSGFLAG_SUBMIT}),
                         {}});
    file.move_message(key.id, sent.id);
    transaction.commit();
}

int export_sendmail(const std::shared_ptr<store::StoreFile>& file, const ObjectKey& folder) {
    // Looked up before the loop, so nothing is sent that could not be filed afterwards.
    const std::optional<ObjectKey> sent = special_folder(*file, PR_IPM_SENTMAIL_ENTRYID);
    if (!sent) {
        std::fprintf(stderr, "mailstore export: the default store has no Sent Items folder\n");
        return 1;
    }
    size_t number = 0, handed = 0, refused = 0;
    for (const ObjectKey& key : all_rows(*file, {TableKind::Contents, folder.id, folder.store})) {
        ++number;
        // Messages not marked as submitted, such as drafts, are passed over and count as neither
        // sent nor refused. `number` has already moved on, so reports still give the place in the
        // folder.
        if (!(number_property(*file, key, PR_MESSAGE_FLAGS).value_or(0) & MSGFLAG_SUBMIT)) continue;
        SendResult result;
        try {
            const Outgoing message = outgoing(file, key);
            result = send_with_sendmail([&](int fd) { write_outgoing(message, fd); });
        } catch (const MailError& e) {
            // A message that could not be built or passed on is treated like one that sendmail
            // refused.
            result = {false, e.what()};
        }
        if (!result.accepted) {
            std::fprintf(stderr, "mailstore export: %s not sent: %s\n",
                         describe(*file, key, number).c_str(), result.detail.c_str());
            ++refused;
            continue;
        }
        // Done only after acceptance: a refused message keeps its folder and its submitted flag,
        // so a later run tries it again.
        mark_sent(*file, key, *sent);
        ++handed;
    }
    std::printf("sent %zu messages, %zu refused\n", handed, refused);
    return refused ? 1 : 0;
}

}  // namespace

int export_command(const std::string& store_path, const std::vector<std::string>& args) {
    std::string folder_path, dir;
    bool sendmail = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--folder") {
            // Steps onto the option's value, and the loop's own increment then steps past it.
            if (++i >= args.size()) return usage("--folder needs a path");
            folder_path = args[i];
        } else if (args[i] == "--sendmail") {
            sendmail = true;
        } else if (dir.empty()) {
            dir = args[i];
        } else {
            return usage("one folder to write to, please");
        }
    }
    if (sendmail && !dir.empty()) return usage("--sendmail writes no files");
    if (!sendmail && (dir.empty() || folder_path.empty()))
        return usage("a folder and a DIR are needed");
    // Reached without a folder only for `--sendmail`, since the check above refuses a file export
    // that names none.
    if (folder_path.empty()) folder_path = "Outbox";

    auto file = store::StoreFile::open(store_path);
    const std::optional<ObjectKey> folder = find_folder(*file, folder_path);
    if (!folder) {
        std::fprintf(stderr, "mailstore export: no folder \"%s\" in the default store\n",
                     folder_path.c_str());
        return 1;
    }
    return sendmail ? export_sendmail(file, *folder) : export_files(file, *folder, dir);
}

}  // namespace mailstore
