// Sound: playing RIFF/WAVE clips.
//
// Where the sound goes is chosen, at each call, by the environment variable
// CE_SOUND:
//   unset, "" or "alsa"  ALSA's default device; when it cannot be opened
//                        (no sound card), a silent output
//   "silent"             the silent output: nothing is heard
//   "dir:PATH"           each clip played is written, byte for byte as it
//                        was given, to PATH/NNNN.wav
// Any other value fails the call. Every output holds the caller for at least
// the clip's duration, so a call takes as long as on the device whatever the
// output. In PATH, NNNN is one more than the highest number among the files
// already named so (0001 in a folder without any), four digits or more: the
// recordings of every process and every run follow one another in the order
// played, and none is ever overwritten.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

constexpr DWORD SND_SYNC = 0x00000000;
constexpr DWORD SND_ASYNC = 0x00000001;
constexpr DWORD SND_NODEFAULT = 0x00000002;
constexpr DWORD SND_MEMORY = 0x00000004;
constexpr DWORD SND_FILENAME = 0x00020000;
constexpr DWORD SND_RESOURCE = 0x00040004;

extern "C" {
// Plays a clip to its end, synchronously; two calls never overlap.
//  - SND_RESOURCE: `sound` names a resource of type "WAVE" in `module`
//    (MAKEINTRESOURCEW of ce/resources.h for a number).
//  - SND_MEMORY: `sound` points to a whole RIFF/WAVE image, as long as its
//    RIFF header states.
// `flags` holds one of the two, and SND_NODEFAULT at most besides (there is
// no default sound to fall back on); other flags fail with
// ERROR_INVALID_FLAGS. The clip must be PCM, 8 or 16 bits. A
// missing resource fails with the resource lookup's error, a malformed clip
// with ERROR_BAD_FORMAT, an output that fails with ERROR_WRITE_FAULT (and
// CE_SOUND not understood with ERROR_NOT_SUPPORTED). A NULL `sound` plays
// nothing and succeeds.
BOOL WINAPI PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);
}

#endif  // _WIN32
