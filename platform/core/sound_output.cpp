/*
 * Plays a clip on the output that CE_SOUND selects: a recording folder, silence, or ALSA when it
 * is unset, empty or "alsa". The caller gets an error code, and `output` names what was used.
 * Successes go through `finish`, which blocks for what is left of the clip.
 */
#include "ce/internal/sound_output.h"

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "ce/errors.h"

namespace ce {

DWORD play_on_output(const WaveClip& clip, std::span<const uint8_t> image, std::string& output,
                     std::string& detail) {
    using Clock = std::chrono::steady_clock;
    // Fixed before any output starts, so time spent writing or playing counts towards the
    // duration; if it has already passed, the sleep returns at once.
    const Clock::time_point end = Clock::now() + std::chrono::microseconds(clip.duration_us());
    // Every output ends no earlier than the clip would on the device: a device
    // that drains early, the silent output and the recorder are held to the
    // rest of the clip's duration.
    auto finish = [&](DWORD result) {
        if (result == ERROR_SUCCESS) std::this_thread::sleep_until(end);
        return result;
    };

    const char* setting = std::getenv("CE_SOUND");
    std::string_view choice = setting ? setting : "";
    constexpr std::string_view kFolderPrefix = "dir:";
    if (choice.starts_with(kFolderPrefix)) {
        std::string written;
        bool recorded =
            record_clip(std::string(choice.substr(kFolderPrefix.size())), image, written, detail);
        // If the folder cannot be listed, `written` is still empty and this reads just "dir:".
        output = "dir:" + written;
        return finish(recorded ? ERROR_SUCCESS : ERROR_WRITE_FAULT);
    }
    if (choice == "silent") {
        output = "silent";
        return finish(ERROR_SUCCESS);
    }
    if (!choice.empty() && choice != "alsa") {
        output = "none";
        detail = "CE_SOUND=" + std::string(choice) + " is not understood";
        return ERROR_NOT_SUPPORTED;
    }
    switch (play_on_alsa(clip, detail)) {
        case AlsaOutcome::played:
            output = "alsa";
            return finish(ERROR_SUCCESS);
        // A machine without a sound device counts as success and is reported as silent.
        case AlsaOutcome::no_device:
            output = "silent";
            return finish(ERROR_SUCCESS);
        case AlsaOutcome::failed:
            output = "alsa";
            return ERROR_WRITE_FAULT;
    }
    return ERROR_WRITE_FAULT;
}

}  // namespace ce
