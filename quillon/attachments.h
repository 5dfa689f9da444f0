// The attachments of the open message: their names, and saving them as files.
#pragma once

#include <cstdint>

#include "ce/bstr.h"
#include "ce/wstring.h"
#include "globals.h"

namespace quillon {

ce::UniqueBstr GetAttachment(Globals& g, int32_t index, ce::WStringView folder);

}  // namespace quillon
