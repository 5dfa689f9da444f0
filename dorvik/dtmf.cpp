#include "dtmf.h"

namespace dorvik {
void play_key_tone(uint32_t) {}
}  // namespace dorvik
