// DTMF tones of the telephone keys, played from the library's clips.
#pragma once

#include <cstdint>

namespace dorvik {
// Plays the clip of `key` (0-13) to its end; other keys play nothing.
void play_key_tone(uint32_t key);
}  // namespace dorvik
