// The attachments of the open message: their names, and saving them as files.
#pragma once

#include <cstdint>
#include <string_view>

#include "ce/bstr.h"
#include "globals.h"

namespace quillon {

ce::UniqueBstr GetAttachment(Globals& g, int32_t index, std::u16string_view folder);

}  // namespace quillon
