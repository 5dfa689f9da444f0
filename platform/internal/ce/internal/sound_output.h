// Where a clip's samples go: the outputs behind PlaySoundW.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ce/internal/wave.h"
#include "ce/types.h"

namespace ce {

// Plays `clip`, whose whole RIFF/WAVE file is `image`, on the output that
// CE_SOUND names, and returns no earlier than the clip's duration after it
// started. Returns ERROR_SUCCESS or the error of the call; `output` names the
// output used and `detail` says what went wrong, for the trace.
DWORD play_on_output(const WaveClip& clip, std::span<const uint8_t> image, std::string& output,
                     std::string& detail);

// ALSA's default device: `no_device` when no device takes the clip (nothing
// was played), `failed` when playing broke off; `detail` then says why.
enum class AlsaOutcome { played, no_device, failed };
AlsaOutcome play_on_alsa(const WaveClip& clip, std::string& detail);

// Writes `image` to the next free NNNN.wav in `folder`; `written` names the
// file. Returns false with `detail` when it cannot.
bool record_clip(const std::string& folder, std::span<const uint8_t> image, std::string& written,
                 std::string& detail);

}  // namespace ce
