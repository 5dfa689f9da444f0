// A fresh folder that is removed with everything in it at the end of a test.
#pragma once

#include <string>

namespace ce::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Writes `bytes` into a new file, replacing what was there.
void write_file(const std::string& path, const std::string& bytes);
// The whole content of a file; throws when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace ce::testing
