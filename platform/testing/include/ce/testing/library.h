// Loads a built library by its file name, as the host application does, and
// finds its exports by name.
#pragma once

#include <stdexcept>
#include <string>

namespace ce::testing {

// The folder of the built products.
std::string bin_dir();

class Library {
  public:
    // Loads bin_dir()/file_name; throws when it cannot be loaded.
    explicit Library(const std::string& file_name);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Unloads now (the destructor then does nothing).
    void unload();

    template <class F>
    F* get(const char* name) const {
        return reinterpret_cast<F*>(symbol(name));
    }

  private:
    void* symbol(const char* name) const;
    void* handle_;
};

}  // namespace ce::testing
