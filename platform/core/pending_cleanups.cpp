#include "ce/internal/pending_cleanups.h"

#include <dlfcn.h>
#include <unwind.h>

#include <cstdint>

namespace ce {
namespace {

// Pointer encodings of the exception tables (the DWARF DW_EH_PE_ values).
constexpr uint8_t kOmit = 0xFF;
constexpr uint8_t kUleb128 = 0x01;
constexpr uint8_t kUdata2 = 0x02;
constexpr uint8_t kUdata4 = 0x03;
constexpr uint8_t kUdata8 = 0x04;
constexpr uint8_t kSdata2 = 0x0A;
constexpr uint8_t kSdata4 = 0x0B;
constexpr uint8_t kSdata8 = 0x0C;

uint64_t read_uleb128(const uint8_t*& p) {
    uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const uint8_t byte = *p++;
        if (shift < 64) value |= uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) return value;
    }
}

template <class T>
uint64_t read_fixed(const uint8_t*& p) {
    T value;
    __builtin_memcpy(&value, p, sizeof value);
    p += sizeof value;
    return static_cast<uint64_t>(value);
}

// One call-site field; false for an encoding these tables do not use.
bool read_encoded(const uint8_t*& p, uint8_t encoding, uint64_t& value) {
    switch (encoding & 0x0F) {
        case kUleb128:
            value = read_uleb128(p);
            return true;
        case kUdata2:
            value = read_fixed<uint16_t>(p);
            return true;
        case kUdata4:
            value = read_fixed<uint32_t>(p);
            return true;
        case kUdata8:
            value = read_fixed<uint64_t>(p);
            return true;
        case kSdata2:
            value = read_fixed<int16_t>(p);
            return true;
        case kSdata4:
            value = read_fixed<int32_t>(p);
            return true;
        case kSdata8:
            value = read_fixed<int64_t>(p);
            return true;
        default:
            return false;
    }
}

// Whether the call at `ip` of the function starting at `start` has a landing
// pad in the function's exception table `lsda`. A table this reading does
// not follow counts as one that has.
bool has_landing_pad(const uint8_t* lsda, uintptr_t start, uintptr_t ip) {
    const uint8_t* p = lsda;
    if (*p++ != kOmit) return true;  // a landing-pad base of its own
    if (*p++ != kOmit) read_uleb128(p);
    const uint8_t encoding = *p++;
    const uint64_t length = read_uleb128(p);
    const uint8_t* end = p + length;
    while (p < end) {
        uint64_t site = 0, size = 0, pad = 0;
        if (!read_encoded(p, encoding, site) || !read_encoded(p, encoding, size) ||
            !read_encoded(p, encoding, pad))
            return true;
        read_uleb128(p);                      // the action
        if (ip < start + site) return false;  // the table is in address order
        if (ip < start + site + size) return pad != 0;
    }
    return false;
}

struct Walk {
    const void* own_base;
    int frames = 0;
};

_Unwind_Reason_Code visit(_Unwind_Context* context, void* argument) {
    auto& walk = *static_cast<Walk*>(argument);
    int before_call = 0;
    uintptr_t ip = _Unwind_GetIPInfo(context, &before_call);
    if (ip == 0) return _URC_END_OF_STACK;
    if (!before_call) --ip;  // inside the call, not after it
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(ip), &info) && info.dli_fbase == walk.own_base)
        return _URC_NO_REASON;
    const auto* lsda = static_cast<const uint8_t*>(
        reinterpret_cast<const void*>(_Unwind_GetLanguageSpecificData(context)));
    if (lsda && has_landing_pad(lsda, _Unwind_GetRegionStart(context), ip)) ++walk.frames;
    return _URC_NO_REASON;
}

}  // namespace

int frames_with_cleanup() {
    Dl_info own{};
    dladdr(reinterpret_cast<const void*>(&frames_with_cleanup), &own);
    Walk walk{own.dli_fbase};
    _Unwind_Backtrace(&visit, &walk);
    return walk.frames;
}

}  // namespace ce
