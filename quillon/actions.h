// Changes to listed messages: the read flag, delete, copy and move.
#pragma once

#include <cstdint>
#include <string_view>

#include "globals.h"

namespace quillon {

int32_t SetReadFlag(Globals& g, int32_t read);
int32_t DeleteMessage(Globals& g, int32_t position);
int32_t CopyMessage(Globals& g, int32_t position, std::u16string_view folder);
int32_t MoveMessage(Globals& g, int32_t position, std::u16string_view folder);

}  // namespace quillon
