// An owned BSTR, freed with SysFreeString.
#pragma once

#include "ce/oleauto.h"
#include "ce/unique_resource.h"

namespace ce {

struct BstrTraits {
    static BSTR empty() noexcept { return nullptr; }
    static void release(BSTR text) noexcept { SysFreeString(text); }
};

// `release` hands the text to a new owner (the host application, for a
// result).
class UniqueBstr : public UniqueResource<BstrTraits> {
  public:
    using UniqueResource::UniqueResource;

    UINT length() const { return SysStringLen(get()); }
};

}  // namespace ce
