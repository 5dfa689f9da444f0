/*
 * Plays a WAVE image that lies in memory or in a module's resources. PlaySoundW traces the call
 * and runs play, which checks the flags, locates the image, has it parsed into a clip and passes
 * both to the output. The image is handled as a span over the original bytes, so a caller's memory
 * must stay valid until the call returns.
 */
#include "ce/sound.h"

#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/sound_output.h"
#include "ce/internal/wave.h"
#include "ce/resources.h"

namespace {

// SND_RESOURCE includes the bit of SND_MEMORY.
constexpr DWORD kResourceOnly = SND_RESOURCE & ~SND_MEMORY;

// Compares against the whole mask, because a plain non-zero test would also take SND_MEMORY alone
// for a resource.
bool names_resource(DWORD flags) {
    return (flags & SND_RESOURCE) == SND_RESOURCE;
}

// An integer resource name is traced as a number, since it is no pointer to text. An image in
// memory is traced by its address only.
ce::diag::Field sound_field(LPCWSTR sound, DWORD flags) {
    if (names_resource(flags) && sound && IS_INTRESOURCE(sound))
        return {"resource", static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(sound))};
    if (names_resource(flags)) return {"resource", sound};
    return {"sound", static_cast<uint64_t>(reinterpret_cast<ULONG_PTR>(sound))};
}

// The whole RIFF/WAVE image that `sound` and `flags` name; nullopt with the
// last error set when there is none.
std::optional<std::span<const uint8_t>> find_image(LPCWSTR sound, HMODULE module, DWORD flags) {
    if (names_resource(flags)) {
        HRSRC resource = FindResourceW(module, sound, u"WAVE");
        if (!resource) return std::nullopt;
        HGLOBAL data = LoadResource(module, resource);
        DWORD size = SizeofResource(module, resource);
        const void* bytes = LockResource(data);
        // LockResource returns the pointer it is given, so this check also covers a failed
        // LoadResource, which has already set the last error.
        if (!bytes) return std::nullopt;
        return std::span(static_cast<const uint8_t*>(bytes), size);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(sound);
    // The caller passes no length, so the size has to come from the image itself.
    return std::span(bytes, ce::riff_image_size(bytes));
}

BOOL play(LPCWSTR sound, HMODULE module, DWORD flags, ce::diag::Call& call) {
    // A null sound succeeds with nothing played, whatever the flags.
    if (!sound) return TRUE;
    // SND_MEMORY counts only while the bits of kResourceOnly are clear, and those bits without
    // SND_MEMORY name no known kind. Zero flags are therefore refused, as is a bit such as
    // SND_ASYNC, which lies outside the accepted set.
    bool known_kind = names_resource(flags) || (flags & (SND_MEMORY | kResourceOnly)) == SND_MEMORY;
    if (!known_kind || (flags & ~(SND_RESOURCE | SND_NODEFAULT)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    std::optional<std::span<const uint8_t>> image = find_image(sound, module, flags);
    if (!image) return FALSE;
    std::optional<ce::WaveClip> clip = ce::parse_wave(*image);
    if (!clip) {
        SetLastError(ERROR_BAD_FORMAT);
        return FALSE;
    }

    // One clip at a time: a second caller waits for the first clip's end.
    static std::mutex playing;
    std::lock_guard hold(playing);
    std::string output, detail;
    DWORD result = ce::play_on_output(*clip, *image, output, detail);
    // Noted before the result is examined, so a failed call leaves these details in the trace too.
    call.note({"output", std::move(output)});
    if (!detail.empty()) call.note({"detail", std::move(detail)});
    if (result == ERROR_SUCCESS) return TRUE;
    SetLastError(result);
    return FALSE;
}

}  // namespace

extern "C" BOOL WINAPI PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags) {
    ce::diag::Call call{"PlaySoundW",
                        {sound_field(sound, flags),
                         {"module", static_cast<uint64_t>(reinterpret_cast<ULONG_PTR>(module))},
                         {"flags", ce::diag::Hex{flags}}}};
    return call.win32([&] { return play(sound, module, flags, call); });
}
