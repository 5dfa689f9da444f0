/*
 * Carries out the import command: reads the arguments, creates the store if it is absent, finds
 * the target folder and passes the sources to one importer in the order given. The summary handed
 * to that importer is printed at the end and decides the exit status. Wrong arguments give 2, a
 * folder that is not found gives 1.
 */
#include "import.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "message_import.h"
#include "progress.h"
#include "store/default_store.h"
#include "store/location.h"

namespace mailstore {
namespace {

constexpr const char* kImportUsage = "usage: mailstore import [--folder PATH] SOURCE...\n";

int usage(const std::string& message) {
    std::fprintf(stderr, "mailstore import: %s\n%s", message.c_str(), kImportUsage);
    return 2;
}

// The result goes to standard output, while errors go to standard error. Lines and sections with
// nothing to report are left out.
void print_summary(const ImportSummary& summary, const std::string& folder, double rate) {
    std::printf("imported %zu messages into %s (%.0f/s)\n", summary.imported, folder.c_str(), rate);
    if (summary.already_there)
        std::printf("left out %zu messages that %s already holds\n", summary.already_there,
                    folder.c_str());
    if (!summary.skipped.empty()) std::printf("skipped %zu:\n", summary.skipped.size());
    for (const auto& [origin, reason] : summary.skipped)
        std::printf("  %s: %s\n", origin.c_str(), reason.c_str());
    for (const auto& [origin, note] : summary.notes)
        std::printf("  %s: %s\n", origin.c_str(), note.c_str());
    if (!summary.repaired.empty()) std::printf("repaired %zu:\n", summary.repaired.size());
    for (const auto& [origin, repair] : summary.repaired)
        std::printf("  %s: %s\n", origin.c_str(), repair.c_str());
}

}  // namespace

int import_command(const std::string& store_path, const std::vector<std::string>& args) {
    std::string folder_path;
    std::vector<std::string> sources;
    for (size_t i = 0; i < args.size(); ++i) {
        // If the option is repeated, the last path wins. Every other argument is taken as a
        // source, even one that starts with "-".
        if (args[i] == "--folder") {
            if (++i >= args.size()) return usage("--folder needs a path");
            folder_path = args[i];
        } else {
            sources.push_back(args[i]);
        }
    }
    if (sources.empty()) return usage("no source given");

    // A store file that is not there yet is made as `init` makes it.
    if (::access(store_path.c_str(), F_OK) != 0 && errno == ENOENT) {
        // The folders come first, because the new file is created inside them.
        store::make_parent_folders(store_path);
        store::StoreFile::create(store_path, store::fill_default_store);
    }
    // An access error other than a missing file also leads here, so an existing store is not
    // replaced by a new one.
    auto file = store::StoreFile::open(store_path);
    const std::optional<store::ObjectKey> folder =
        folder_path.empty() ? special_folder(*file, PR_CE_IPM_INBOX_ENTRYID)
                            : find_folder(*file, folder_path);
    const std::string folder_name = folder_path.empty() ? "Inbox" : folder_path;
    // Checked before any source is read, so a wrong folder imports nothing.
    if (!folder) {
        std::fprintf(stderr, "mailstore import: no folder \"%s\" in the default store\n",
                     folder_name.c_str());
        return 1;
    }

    ImportSummary summary;
    Progress progress;
    // The callback refers to `progress`, which is declared earlier and so outlives the importer.
    MessageImporter importer(file, *folder, summary, [&] { progress.step(); });
    for (const std::string& source : sources) importer.import_source(source);
    progress.finish();
    print_summary(summary, folder_name, progress.rate());
    // Messages already there or repaired still count as success; a single skipped entry or note
    // makes the status 1.
    return summary.skipped.empty() && summary.notes.empty() ? 0 : 1;
}

}  // namespace mailstore
