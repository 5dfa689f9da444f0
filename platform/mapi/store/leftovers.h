// What builds of a store file leave beside it when their process is killed:
// "STORE.new-XXXXXX" and its journal. A build keeps its file marked for as
// long as its process runs (host::create_build_file), so a build file that
// host::claim_abandoned_build can claim belongs to a process that is gone.
#pragma once

#include <string>

namespace ce::mapi::store {

// Removes the build files of `store_path`, and their journals, whose process
// is gone; builds still running, and files that cannot be told, stay.
void remove_stale_builds(const std::string& store_path);

}  // namespace ce::mapi::store
