// The mail half of the session: QUILLON.dll's exports called by name in the
// order the device's host application calls them (examples/tallmere.vb),
// each result printed. Texts come back as BSTRs, which the host frees with
// the platform's SysFreeString, as their owner must.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session.h"

namespace session {
namespace {

using Bstr = WCHAR*;

#ifdef _WIN32
constexpr const char* kAutomationLibrary = "oleaut32.dll";
#else
// Looked for in the session's library folder beside QUILLON.dll; the Windows name is left for the
// system to find.
constexpr const char* kAutomationLibrary = "libcecore.so";
#endif

// Messages made during the session carry the time they were made, which
// differs between the two runs: their lists show whether they have a date.
enum class Dates { Shown, Made };

// The loaded libraries and the calls into them. An export's parameter types are deduced from the
// arguments of the call and are not checked against the library, so a wrong type or count still
// compiles: callers must pass exactly what the export takes. A library that did not load makes
// each call print that its export is missing.
class Mail {
  public:
    explicit Mail(const std::string& dir)
        : quillon_(dir, "QUILLON.dll"),
#ifdef _WIN32
          automation_("", kAutomationLibrary),
#else
          automation_(dir, kAutomationLibrary),
#endif
          free_(automation_.get<void(WINAPI*)(Bstr)>("SysFreeString")) {
    }

    // QN_`name`(args...), whose result is a number.
    template <class... Args>
    int32_t qn(const char* name, Args... args) const {
        const auto call =
            quillon_.get<int32_t(WINAPI*)(Args...)>(("QN_" + std::string(name)).c_str());
        // 0 also reads as false to the callers, so without the export a message walk ends at once.
        if (!call) {
            std::printf("QN_%s: not exported\n", name);
            return 0;
        }
        return call(args...);
    }

    // QN_`name`(args...), whose result is a BSTR: its text, freed; empty
    // for NULL.
    template <class... Args>
    std::optional<std::string> qn_text(const char* name, Args... args) const {
        const auto call = quillon_.get<Bstr(WINAPI*)(Args...)>(("QN_" + std::string(name)).c_str());
        if (!call) {
            std::printf("QN_%s: not exported\n", name);
            return std::nullopt;
        }
        const Bstr text = call(args...);
        // NULL stays apart from an empty text: shown() prints the one as NULL and the other as a
        // pair of quotes.
        if (!text) return std::nullopt;
        // The length prefix counts bytes.
        uint32_t bytes = 0;
        // The length stands in the four bytes before the first character. "Sam" has 6 there, and 6
        // / 2 gives narrow() 3 units. Going by it, not by a terminator, keeps a NUL inside the
        // text.
        std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof bytes, sizeof bytes);
        std::string value = narrow(text, bytes / sizeof(WCHAR));
        if (free_) free_(text);
        return value;
    }

    // Reads from the message the walk stands on. NULL and empty both come back as "", so a caller
    // cannot tell them apart.
    std::string field(const char* name) const {
        return qn_text("GetFieldValue", wide(name).c_str()).value_or("");
    }

  private:
    Library quillon_;
    Library automation_;
    // Declared after automation_, which its initializer reads: members are initialized in the
    // order of their declaration.
    void(WINAPI* free_)(Bstr);
};

// A text result quoted, its line breaks and other control characters
// escaped, so that each result stays on one line of the transcript and
// shows every byte.
std::string shown(const std::optional<std::string>& text) {
    if (!text) return "NULL";
    std::string quoted = "\"";
    for (const char c : *text) {
        if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
            // Quotes and backslashes become \x22 and \x5C, so an escape cannot be mistaken for
            // text. Without the cast in the test, UTF-8 bytes from 0x80 up would be negative where
            // char is signed, and would be escaped too.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

void heading(const char* title) {
    std::printf("== %s\n", title);
}

// Prints the result of opening the folder without acting on it. The walk moves the current
// message, so a caller that needs one must find it again afterwards.
void list_folder(const Mail& mail, const char* name, Dates dates) {
    const Text folder = wide(name);
    std::printf("QN_OpenFolder(\"%s\") = %d\n", name, mail.qn("OpenFolder", folder.c_str()));
    if (!mail.qn("GetFirstMessage")) return void(std::printf("  (empty)\n"));
    do {
        // The field is decimal text; an empty one gives 0, which prints as UNREAD. Bit 0 means
        // read, so 1 and 3 both print as read.
        const long flags = std::strtol(mail.field("Flags").c_str(), nullptr, 10);
        const std::string date = mail.field("Date");
        std::printf("  %s %s %s %s | %s | %s\n", mail.field("ID").c_str(),
                    flags & 1 ? "read  " : "UNREAD",
                    mail.field("AttachmentCount") == "1" ? "@" : " ",
                    dates == Dates::Shown ? date.c_str()
                    : date.empty()        ? "(no date)"
                                          : "(dated)",
                    mail.field("FromName").c_str(), mail.field("Subject").c_str());
    } while (mail.qn("GetNextMessage"));
}

// FNV-1a of a file's bytes: what the transcript shows of a saved file.
uint64_t fingerprint(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The product wraps modulo 2^64, as unsigned arithmetic does. An empty file and one that
    // cannot be opened both give this starting value.
    uint64_t hash = 0xCBF29CE484222325u;
    for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it)
        hash = (hash ^ static_cast<unsigned char>(*it)) * 0x100000001B3u;
    return hash;
}

void list_saved(const std::string& out_dir) {
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(native_path(out_dir), error))
        files.emplace_back(utf8_name(entry.path()), entry.path());
    // Directory order is up to the file system; sorting by name lets the two transcripts be
    // compared.
    std::sort(files.begin(), files.end());
    for (const auto& [name, path] : files)
        std::printf("  OUT_DIR\\%s: %llu bytes, FNV-1a %016llx\n", name.c_str(),
                    static_cast<unsigned long long>(std::filesystem::file_size(path, error)),
                    static_cast<unsigned long long>(fingerprint(path.string())));
}

void enum_folders(const Mail& mail) {
    // The export gets the address of both, and position goes back in as the last call left it,
    // which carries the walk forward.
    int32_t position = 0, parent = 0;
    // A walk that never ends is a fault of the library: bounded.
    for (int i = 0; i < 1000; ++i) {
        const std::optional<std::string> name = mail.qn_text("EnumFolders", &position, &parent);
        // The walk ends with an empty name at position 0.
        if ((!name || name->empty()) && position == 0) return;
        // An empty name with a position other than 0 does not end the walk and is printed like the
        // rest.
        std::printf("  %s (position %d, parent %d)\n", shown(name).c_str(), position, parent);
    }
    std::printf("  (QN_EnumFolders did not end)\n");
}

}  // namespace

// The parts run in a fixed order over one logon, since later ones rest on earlier ones: the reply
// uses the sender and subject of the message found in the Inbox.
void mail_session(const std::string& dir, const std::string& out_dir,
                  const std::string& attachment) {
    const Mail mail(dir);
    heading("Log on");
    std::printf("QN_SetFilterFlags(4095) = %d\n", mail.qn("SetFilterFlags", int32_t{4095}));
    std::printf("QN_MailLogin() = %d\n", mail.qn("MailLogin"));
    std::printf("QN_blnLoggedIn() = %d\n", mail.qn("blnLoggedIn"));

    heading("Message stores");
    // The empty name that ends the list is printed too. Indexes run from 0 to 10, so a list
    // without an end stops after eleven calls.
    for (int32_t index = 0;; ++index) {
        const std::optional<std::string> name = mail.qn_text("GetStoreName", index);
        std::printf("QN_GetStoreName(%d) = %s\n", index, shown(name).c_str());
        // The list ends with an empty name; ten stores are more than the
        // store file holds.
        if (!name || name->empty() || index == 10) break;
    }

    heading("Folder tree");
    enum_folders(mail);

    heading("Inbox");
    list_folder(mail, "Inbox", Dates::Shown);

    heading("A message with attachments");
    // list_folder has walked past the last message, so the folder is opened again and searched
    // from the start.
    mail.qn("OpenFolder", wide("Inbox").c_str());
    bool found = mail.qn("GetFirstMessage") != 0;
    while (found && mail.field("AttachmentCount") != "1") found = mail.qn("GetNextMessage") != 0;
    // The parts below need such a message, so the session ends here without one.
    if (!found) return void(std::printf("  (no message with attachments)\n"));
    for (const char* name : {"ID", "From", "FromName", "To", "CC", "Subject", "Date", "Flags",
                             "AttachmentCount", "Body"})
        std::printf("  %s: %s\n", name, shown(mail.field(name)).c_str());
    // Copied now, while the found message is current; the reply is made from them.
    const std::string replied_to = mail.field("From");
    const std::string subject = mail.field("Subject");

    heading("Attachments saved");
    std::printf("QN_GetAttachment(0, OUT_DIR) = %s\n",
                shown(mail.qn_text("GetAttachment", int32_t{0}, wide(out_dir).c_str())).c_str());
    list_saved(out_dir);
    std::printf("QN_SetReadFlag(1) = %d\n", mail.qn("SetReadFlag", int32_t{1}));

    heading("A reply with an attachment, submitted");
    const Text to = wide(replied_to), empty, re = wide("Re: " + subject),
               body = wide("Thank you, the tables arrived.\r\nSam"), attached = wide(attachment);
    std::printf("QN_SendEMail(...) = %d\n",
                mail.qn("SendEMail", to.c_str(), empty.c_str(), empty.c_str(), re.c_str(),
                        body.c_str(), attached.c_str(), empty.c_str()));
    list_folder(mail, "Outbox", Dates::Made);

    heading("A draft");
    const Text grace = wide("grace@example.net"), photos = wide("Photos from the trip"),
               draft = wide("Draft: pick the best ten."), drafts = wide("Drafts");
    std::printf(
        "QN_CreateMessage(...) = %d\n",
        mail.qn("CreateMessage", grace.c_str(), empty.c_str(), empty.c_str(), photos.c_str(),
                draft.c_str(), empty.c_str(), empty.c_str(), drafts.c_str()));
    list_folder(mail, "Drafts", Dates::Made);

    heading("A message moved to Deleted");
    // The listing above left Drafts open, so the Inbox is opened again and its first message
    // becomes the one to move.
    mail.qn("OpenFolder", wide("Inbox").c_str());
    mail.qn("GetFirstMessage");
    std::printf("moving %s\n", shown(mail.field("Subject")).c_str());
    std::printf("QN_MoveMessage(1, \"Deleted\") = %d\n",
                mail.qn("MoveMessage", int32_t{1}, wide("Deleted").c_str()));
    list_folder(mail, "Deleted", Dates::Shown);
    list_folder(mail, "Inbox", Dates::Shown);

    heading("A deliberate failure");
    std::printf("QN_OpenMessageStore(\"No such store\") = %d\n",
                mail.qn("OpenMessageStore", wide("No such store").c_str()));
    // Asked for before the next call, so that the text is about the failed open above.
    std::printf("QN_GetMailErrorDescription() = %s\n",
                shown(mail.qn_text("GetMailErrorDescription")).c_str());
    std::printf("QN_OpenMessageStore(\"\") = %d\n", mail.qn("OpenMessageStore", empty.c_str()));

    heading("Log off");
    std::printf("QN_MailLogout() = %d\n", mail.qn("MailLogout"));
    std::printf("QN_blnLoggedIn() = %d\n", mail.qn("blnLoggedIn"));
}

}  // namespace session
