#include <alsa/asoundlib.h>

#include <memory>
#include <mutex>

#include "ce/internal/sound_output.h"

namespace ce {
namespace {

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using UniquePcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

// ALSA reports on standard error by default; the layer reports through its
// results and the trace instead, so a machine without sound stays quiet.
void quiet(const char*, int, const char*, int, const char*, ...) {}

constexpr unsigned kLatencyUs = 100'000;

}  // namespace

AlsaOutcome play_on_alsa(const WaveClip& clip, std::string& detail) {
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(&quiet); });

    // Opened without blocking, so that a device busy elsewhere counts as no
    // device instead of holding the caller; writes then block as playing does.
    snd_pcm_t* raw = nullptr;
    int rc = snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0) {
        detail = snd_strerror(rc);
        return AlsaOutcome::no_device;
    }
    UniquePcm pcm(raw);
    snd_pcm_format_t format = clip.bits_per_sample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if ((rc = snd_pcm_nonblock(pcm.get(), 0)) < 0 ||
        (rc = snd_pcm_set_params(pcm.get(), format, SND_PCM_ACCESS_RW_INTERLEAVED, clip.channels,
                                 clip.samples_per_second, 1, kLatencyUs)) < 0) {
        detail = snd_strerror(rc);
        return AlsaOutcome::no_device;
    }

    const uint8_t* next = clip.samples.data();
    snd_pcm_uframes_t left = clip.frames();
    while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm.get(), next, left);
        if (n < 0) n = snd_pcm_recover(pcm.get(), static_cast<int>(n), 1);
        if (n < 0) {
            detail = snd_strerror(static_cast<int>(n));
            return AlsaOutcome::failed;
        }
        next += static_cast<size_t>(n) * clip.frame_bytes();
        left -= static_cast<snd_pcm_uframes_t>(n);
    }
    if ((rc = snd_pcm_drain(pcm.get())) < 0) {
        detail = snd_strerror(rc);
        return AlsaOutcome::failed;
    }
    return AlsaOutcome::played;
}

}  // namespace ce
