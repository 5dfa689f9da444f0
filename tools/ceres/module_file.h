// The resource table of a module file (a library or a program), read from the
// file without loading it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ce/internal/resource_table.h"

namespace ceres {

class ModuleFile {
  public:
    // Reads the whole file; check error() before anything else.
    explicit ModuleFile(const std::string& path);
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    // Why the file yields no table ("not an ELF file", ...); empty when it
    // does.
    const std::string& error() const { return error_; }
    const ce::resources::ResourceTable& table() const { return *table_; }

  private:
    std::optional<ce::resources::Bytes> find_table();

    // The table's entries point into these bytes.
    std::vector<std::byte> bytes_;
    std::optional<ce::resources::ResourceTable> table_;
    std::string error_;
};

}  // namespace ceres
