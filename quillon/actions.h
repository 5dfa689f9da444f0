// Changes to listed messages: the read flag, delete, copy and move.
#pragma once

#include <cstdint>

#include "ce/wstring.h"
#include "globals.h"

namespace quillon {

int32_t SetReadFlag(Globals& g, int32_t read);
int32_t DeleteMessage(Globals& g, int32_t position);
int32_t CopyMessage(Globals& g, int32_t position, ce::WStringView folder);
int32_t MoveMessage(Globals& g, int32_t position, ce::WStringView folder);

}  // namespace quillon
