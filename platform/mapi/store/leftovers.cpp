#include "store/leftovers.h"

#include <filesystem>
#include <vector>

#include "store/host_files.h"

namespace ce::mapi::store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJournal = "-journal";

// The journal goes first: a removal cut short leaves a build file, which the
// next create finds again.
void remove_if_stale(const std::string& build) {
    const host::File claimed = host::claim_abandoned_build(build);
    if (!claimed.is_open()) return;
    host::remove(build + kJournal);
    host::remove(build);
}

}  // namespace

void remove_stale_builds(const std::string& store_path) {
    const fs::path store = host::fs_path(store_path);
    const std::string prefix = host::utf8_of(store.filename()) + ".new-";
    std::error_code error;
    fs::directory_iterator it(store.has_parent_path() ? store.parent_path() : fs::path("."), error);
    if (error) return;
    std::vector<std::string> builds, journals;
    for (const auto& entry : it) {
        const std::string name = host::utf8_of(entry.path().filename());
        if (name.rfind(prefix, 0) != 0) continue;
        (name.ends_with(kJournal) ? journals : builds).push_back(host::utf8_of(entry.path()));
    }
    for (const std::string& build : builds) remove_if_stale(build);
    // A journal whose build file is gone has nothing left to roll back.
    for (const std::string& journal : journals)
        if (host::missing(journal.substr(0, journal.size() - std::string(kJournal).size())))
            host::remove(journal);
}

}  // namespace ce::mapi::store
