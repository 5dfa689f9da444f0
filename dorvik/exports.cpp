// The exports of Dorvik.dll: each states what it takes and hands over.
#include "boundary.h"
#include "ce/module.h"
#include "dialer.h"
#include "dtmf.h"
#include "file_length.h"
#include "power.h"

// Always 1; a key outside 0-13 plays nothing.
CE_EXPORT int32_t WINAPI DTMFDial(int32_t key) {
    return dorvik::guarded(1, [&] {
        dorvik::play_key_tone(static_cast<uint32_t>(key));
        return 1;
    });
}

// Always 0; problems are shown in message boxes. A NULL number is the empty
// number; a NULL port is a port that cannot be opened.
CE_EXPORT int32_t WINAPI IRDial(const WCHAR* number, const WCHAR* port, int32_t mode) {
    return dorvik::guarded(0, [&] {
        dorvik::dial(number ? number : TEXT(""), port, mode);
        return 0;
    });
}

// The file's length (low 32 bits), or -1 when it cannot be opened; a NULL
// path cannot be opened.
CE_EXPORT int32_t WINAPI FileLenC(const WCHAR* path) {
    return dorvik::guarded(-1, [&] { return dorvik::file_length(path); });
}

// One field of the battery status, chosen by its position in the structure.
CE_EXPORT int32_t WINAPI GetSystemPowerStatusEx3(int32_t selector) {
    return dorvik::guarded(0, [&] { return dorvik::power_status_value(selector); });
}
