// The exports of Dorvik.dll: each states what it takes and hands over.
#include "boundary.h"
#include "dialer.h"
#include "dtmf.h"
#include "file_length.h"
#include "power.h"

#define DORVIK_EXPORT extern "C" __attribute__((visibility("default")))

// Always 1; a key outside 0-13 plays nothing.
DORVIK_EXPORT int32_t DTMFDial(int32_t key) {
    return dorvik::guarded(1, [&] {
        dorvik::play_key_tone(static_cast<uint32_t>(key));
        return 1;
    });
}

// Always 0; problems are shown in message boxes. A NULL number is the empty
// number; a NULL port is a port that cannot be opened.
DORVIK_EXPORT int32_t IRDial(const WCHAR* number, const WCHAR* port, int32_t mode) {
    return dorvik::guarded(0, [&] {
        dorvik::dial(number ? number : u"", port, mode);
        return 0;
    });
}

// The file's length (low 32 bits), or -1 when it cannot be opened; a NULL
// path cannot be opened.
DORVIK_EXPORT int32_t FileLenC(const WCHAR* path) {
    return dorvik::guarded(-1, [&] { return dorvik::file_length(path); });
}

// One field of the battery status, chosen by its position in the structure.
DORVIK_EXPORT int32_t GetSystemPowerStatusEx3(int32_t selector) {
    return dorvik::guarded(0, [&] { return dorvik::power_status_value(selector); });
}
