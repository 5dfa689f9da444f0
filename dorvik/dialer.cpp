#include "dialer.h"

#include <climits>
#include <cstring>

#include "ce/crt.h"
#include "ce/heap.h"
#include "ce/sync.h"
#include "local_buffer.h"
#include "serial_dialer.h"

namespace dorvik {
namespace {

// What the far end gets before the port closes.
constexpr DWORD kPauseMs = 500;

// The number in the device's 8-bit code page, then ";" unless `mode` is 1,
// in a zero-filled block one byte longer than needed. A number the runtime
// cannot convert is dialed as an empty one: a part of it would call someone
// else. Nothing when the heap has no room.
LocalBuffer dial_text(const WCHAR* number, int32_t mode) {
    const size_t length = wcslen(number);
    if (length > UINT_MAX - 2) return nullptr;
    LocalBuffer text{LocalAlloc(LPTR, static_cast<UINT>(length + 2))};
    if (!text) return text;
    auto* bytes = static_cast<char*>(text.get());
    size_t converted = wcstombs(bytes, number, length);
    if (converted == static_cast<size_t>(-1)) {
        std::memset(bytes, 0, length);
        converted = 0;
    }
    if (mode != 1) bytes[converted] = ';';
    return text;
}

}  // namespace

void dial(const WCHAR* number, const WCHAR* port, int32_t mode) {
    SerialDialer dialer;
    dialer.OpenPort(port);
    // Declared after the dialer, so freed after the close and before the
    // dialer goes.
    const LocalBuffer text = dial_text(number, mode);
    if (text) dialer.SendLine(static_cast<const char*>(text.get()));
    Sleep(kPauseMs);
    dialer.ClosePort();
}

}  // namespace dorvik
