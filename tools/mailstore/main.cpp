// mailstore: makes, shows and lists the device's message store file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "export.h"
#include "fixture_dump.h"
#include "fixture_load.h"
#include "import.h"
#include "listing.h"
#include "owner.h"
#include "store/default_store.h"
#include "store/location.h"
#include "store/store_file.h"
#include "traced_vfs.h"

namespace {

// Goes to stdout when help is asked for and to stderr after a usage error. It is a raw string, so
// quotes and line breaks are printed just as they stand here.
constexpr const char* kUsage = R"(usage: mailstore [--store FILE] COMMAND [ARGUMENT]

Commands:
  init [--owner "Name <address>"]
                    create the store file with the default store "ActiveSync"
                    and its folders Inbox, Outbox, Drafts, Sent Items and
                    Deleted Items, owned by that person; fails when the file
                    exists
  owner ["Name <address>"]
                    show the default store's owner, or set it: the sender of
                    the mail composed on the device
  load FIXTURE      create the store file with exactly what the JSON fixture
                    describes; fails when the file exists
  dump              print the whole store file as a fixture
  ls [FOLDER]       print the folder tree, or the messages of FOLDER
                    ("Inbox", "A/A1") of the default store
  import [--folder PATH] SOURCE...
                    add the mail of each SOURCE (.eml file, Maildir or mbox
                    file) to PATH of the default store (default: Inbox), a
                    Maildir's subfolders to folders of the same path under
                    it; makes the store file as init does when it is missing
  export --folder PATH DIR
                    write each message of PATH as DIR/0001.eml, 0002.eml ...
  export [--folder PATH] --sendmail
                    hand each submitted message of PATH (default: Outbox) to
                    sendmail -t -i ($MAILSTORE_SENDMAIL overrides the program)
                    and move the accepted ones to Sent Items

The store file is FILE, else $CE_STORE, else
$XDG_DATA_HOME/cemapi/store.db (~/.local/share/cemapi/store.db).
Every command is one transaction: it changes the store file whole or not
at all; import takes one per source (or per 500 messages), export --sendmail
one per message sent.
)";

// Returns the exit status, so a caller can report the mistake and leave in one statement.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "mailstore: %s\n%s", message.c_str(), kUsage);
    return 1;
}

// Throws FixtureError when the file cannot be opened; main turns that into a message and exit
// status 1.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw mailstore::FixtureError("cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    // Inserting an empty buffer sets the fail bit of `text`, but str() still gives "", so an empty
    // file comes back as an empty string.
    text << in.rdbuf();
    return text.str();
}

// Carries out one command and returns the process's exit status; failures below it arrive as
// exceptions and pass through to main. Each branch checks its arguments before it touches the
// store file.
int run(const std::vector<std::string>& args) {
    std::string store;
    size_t at = 0;
    if (at < args.size() && (args[at] == "--help" || args[at] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The option counts only in front of the command. With "--store f.db ls Inbox", `at` moves to
    // 2, the command is "ls" and `rest` holds just "Inbox"; a --store after the command would land
    // in `rest`.
    if (at < args.size() && args[at] == "--store") {
        if (at + 1 >= args.size()) return usage_error("--store needs a file");
        store = args[at + 1];
        at += 2;
    }
    if (at >= args.size()) return usage_error("no command given");
    const std::string& command = args[at++];
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    if (command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Help has returned by now, so it works without a store path being worked out.
    if (store.empty()) store = ce::mapi::store::store_path();

    namespace store_layer = ce::mapi::store;
    if (command == "init") {
        std::optional<store_layer::Owner> owner;
        // The owner is parsed before any folder or file is made, so if parsing throws, nothing is
        // left behind on disk.
        if (rest.size() == 2 && rest[0] == "--owner")
            owner = mailstore::parse_owner(rest[1]);
        else if (!rest.empty())
            return usage_error("init takes only --owner \"Name <address>\"");
        store_layer::make_parent_folders(store);
        // The filling runs as a callback on the new file. The default store has to be filled in
        // first, because the owner is attached to the store that default_store() then names.
        store_layer::StoreFile::create(store, [&](store_layer::StoreFile& file) {
            store_layer::fill_default_store(file);
            if (owner) store_layer::set_store_owner(file, file.default_store(), *owner);
        });
        return 0;
    }
    if (command == "owner") return mailstore::owner_command(store, rest);
    if (command == "load") {
        if (rest.size() != 1) return usage_error("load takes one fixture file");
        // The fixture is read first: when it cannot be read, no parent folders are made for a
        // store that would never follow.
        std::string text = read_whole(rest[0]);
        store_layer::make_parent_folders(store);
        mailstore::load_fixture(text, store);
        return 0;
    }
    if (command == "dump") {
        if (!rest.empty()) return usage_error("dump takes no argument");
        auto file = store_layer::StoreFile::open(store);
        // One read transaction: the dump shows one state of the file.
        store_layer::StoreFile::Transaction snapshot(*file,
                                                     store_layer::StoreFile::Transaction::Read);
        mailstore::dump_store_file(*file, stdout);
        snapshot.commit();
        // Output still in the buffer may fail to be written only now, for instance on a full disk,
        // so the result of the flush decides the exit status.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command == "ls") {
        if (rest.size() > 1) return usage_error("ls takes at most one folder");
        auto file = store_layer::StoreFile::open(store);
        // Names, counts and messages are looked up one by one, and this transaction makes them all
        // come from one state of the file. It is never committed, which loses nothing because it
        // only reads; being declared after `file`, it also ends before the file is closed.
        store_layer::StoreFile::Transaction snapshot(*file,
                                                     store_layer::StoreFile::Transaction::Read);
        if (rest.empty()) {
            mailstore::list_folders(*file, stdout);
            return 0;
        }
        // The path is resolved before the first line is printed, so a missing folder leaves stdout
        // empty and only the message on stderr.
        if (!mailstore::list_messages(*file, rest[0], stdout)) {
            std::fprintf(stderr, "mailstore: no folder \"%s\" in the default store\n",
                         rest[0].c_str());
            return 1;
        }
        return 0;
    }
    if (command == "import") return mailstore::import_command(store, rest);
    if (command == "export") return mailstore::export_command(store, rest);
    return usage_error("unknown command \"" + command + "\"");
}

}  // namespace

// Sets up the file layer before run can open a store, and is the last stop for exceptions: each
// std::exception becomes one line on stderr and status 1, the same status a usage error gives.
int main(int argc, char** argv) {
    try {
        // Every store file goes through it: it costs nothing until a trace or
        // a fault plan is in force.
        mailstore::use_traced_vfs();
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mailstore: %s\n", error.what());
        return 1;
    }
}
