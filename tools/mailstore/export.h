// `mailstore export --folder PATH DIR` writes a folder's messages as files;
// `mailstore export [--folder PATH] --sendmail` hands its submitted messages
// to sendmail and moves those it accepts to Sent Items.
#pragma once

#include <string>
#include <vector>

namespace mailstore {

// Returns the exit code: 0 when every message went out, 1 when any did not,
// 2 for a usage error.
int export_command(const std::string& store_path, const std::vector<std::string>& args);

}  // namespace mailstore
