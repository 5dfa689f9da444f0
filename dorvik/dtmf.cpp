#include "dtmf.h"

#include "ce/resources.h"
#include "ce/sound.h"
#include "key_clips.h"
#include "module_instance.h"

namespace dorvik {

void play_key_tone(uint32_t key) {
    if (key >= kKeyCount) return;
    // The result is not examined: a tone that cannot play is not an error the
    // caller can act on.
    PlaySoundW(MAKEINTRESOURCEW(kKeyClips[key]), module_instance(), SND_RESOURCE);
}

}  // namespace dorvik
