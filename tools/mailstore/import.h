// `mailstore import [--folder PATH] SOURCE...`: mail from .eml files,
// Maildirs and mbox files into a folder of the default store.
#pragma once

#include <string>
#include <vector>

namespace mailstore {

// Returns the exit code: 0 when every message came in, 1 when any was
// skipped or a source failed (the rest is imported all the same), 2 for a
// usage error.
int import_command(const std::string& store_path, const std::vector<std::string>& args);

}  // namespace mailstore
