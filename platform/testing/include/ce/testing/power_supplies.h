// A folder laid out as /sys/class/power_supply, for the power tests.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>

#include "ce/testing/temp_dir.h"

namespace ce::testing {

class PowerSupplies {
  public:
    using Attributes = std::map<std::string, std::string>;

    // A supply folder holding one file per attribute, each value on a line.
    PowerSupplies& supply(const std::string& name, const Attributes& attributes) {
        std::string folder = dir_.file(name);
        ::mkdir(folder.c_str(), 0755);
        for (const auto& [attribute, value] : attributes)
            write_file(folder + "/" + attribute, value + "\n");
        return *this;
    }
    const std::string& path() const { return dir_.path(); }

  private:
    TempDir dir_;
};

}  // namespace ce::testing
