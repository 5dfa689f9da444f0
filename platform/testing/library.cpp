/*
 * Loads a shared library from the build's output folder with dlopen and looks up its symbols,
 * throwing std::runtime_error when either step fails.
 */
#include "ce/testing/library.h"

#include <dlfcn.h>

namespace ce::testing {

std::string bin_dir() {
    return CE_BIN_DIR;
}

Library::Library(const std::string& file_name)
    : handle_(dlopen((bin_dir() + "/" + file_name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_)
        throw std::runtime_error(std::string("cannot load ") + file_name + ": " + dlerror());
}

Library::~Library() {
    unload();
}

void Library::unload() {
    if (handle_) dlclose(handle_);
    // Cleared so that a second unload does nothing and a later lookup throws.
    handle_ = nullptr;
}

void* Library::symbol(const char* name) const {
    void* p = handle_ ? dlsym(handle_, name) : nullptr;
    if (!p) throw std::runtime_error(std::string("no export ") + name);
    return p;
}

}  // namespace ce::testing
