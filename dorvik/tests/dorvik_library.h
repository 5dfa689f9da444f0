// Dorvik.dll loaded as the host application loads it, with its exports and
// its tone clips.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ce/resources.h"
#include "ce/testing/library.h"

namespace dorvik::testing {

constexpr WORD kClipLanguage = 1031;

class DorvikLibrary {
    // First, so that it is loaded before the exports are looked up.
    ce::testing::Library library_{"Dorvik.dll"};

  public:
    using Export = int32_t(int32_t);

    Export* const DTMFDial = library_.get<Export>("DTMFDial");
    Export* const GetSystemPowerStatusEx3 = library_.get<Export>("GetSystemPowerStatusEx3");

    // The module handle: the address the library is loaded at.
    HMODULE module() const {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(DTMFDial), &info))
            throw std::runtime_error("no module");
        return static_cast<HMODULE>(info.dli_fbase);
    }

    // The bytes of tone clip `id`, found in the clips' language.
    std::vector<uint8_t> clip(WORD id) const {
        HRSRC resource = FindResourceExW(module(), u"WAVE", MAKEINTRESOURCEW(id), kClipLanguage);
        if (!resource) throw std::runtime_error("no clip " + std::to_string(id));
        const auto* bytes =
            static_cast<const uint8_t*>(LockResource(LoadResource(module(), resource)));
        return std::vector<uint8_t>(bytes, bytes + SizeofResource(module(), resource));
    }
};

}  // namespace dorvik::testing
