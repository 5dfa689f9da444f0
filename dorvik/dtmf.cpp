#include "dtmf.h"

#include "ce/resources.h"
#include "ce/sound.h"
#include "module_instance.h"

namespace dorvik {
namespace {

// The clip of each key, 0 to 13: digits 0-9, then the hash key twice (a
// recording, then a short tone) and the star key twice (a short tone, then a
// recording). The clips skip 138 and 139.
constexpr WORD kKeyClips[] = {131, 132, 133, 134, 135, 136, 137, 140, 141, 142, 143, 144, 145, 146};
constexpr uint32_t kKeyCount = sizeof kKeyClips / sizeof kKeyClips[0];

}  // namespace

void play_key_tone(uint32_t key) {
    if (key >= kKeyCount) return;
    // The result is not examined: a tone that cannot play is not an error the
    // caller can act on.
    PlaySoundW(MAKEINTRESOURCEW(kKeyClips[key]), module_instance(), SND_RESOURCE);
}

}  // namespace dorvik
