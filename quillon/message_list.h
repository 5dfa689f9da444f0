// The message list of the current folder and the cursor that walks it.
#pragma once

#include <cstdint>

#include "globals.h"

namespace quillon {

// The filter value that accepts every message, whatever its flags.
constexpr uint32_t kEveryMessage = 4095;

int32_t SetFilterFlags(Globals& g, int32_t flags);
int32_t GetFirstMessage(Globals& g);
int32_t GetNextMessage(Globals& g);
int32_t FindMessage(Globals& g, int32_t position);

}  // namespace quillon
