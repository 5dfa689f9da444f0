// BSTR layout: [uint32 byte length][text bytes][zero character]. The handle
// is the address of the text, four bytes into the allocation.
#include "ce/oleauto.h"

#include <cstdlib>
#include <cstring>

#include "ce/internal/diag.h"
#include "ce/internal/u16.h"

namespace {

constexpr size_t kHeader = sizeof(uint32_t);
// The byte length is a 32-bit count; a text whose bytes and terminator do not
// fit beside it cannot be a BSTR.
constexpr size_t kMaxBytes = UINT32_MAX - kHeader - sizeof(OLECHAR);

BSTR allocate(const void* bytes, size_t byte_count) {
    if (byte_count > kMaxBytes) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + byte_count + sizeof(OLECHAR)));
    if (!block) return nullptr;
    auto length = static_cast<uint32_t>(byte_count);
    std::memcpy(block, &length, kHeader);
    if (bytes) std::memcpy(block + kHeader, bytes, byte_count);
    else std::memset(block + kHeader, 0, byte_count);
    // A zero after the text, and a zero byte to complete an odd byte count.
    std::memset(block + kHeader + byte_count, 0, sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(block + kHeader);
}

uint32_t stored_bytes(BSTR text) {
    uint32_t length;
    std::memcpy(&length, reinterpret_cast<unsigned char*>(text) - kHeader, kHeader);
    return length;
}

}  // namespace

extern "C" BSTR WINAPI SysAllocString(LPCOLESTR text) {
    ce::diag::Call call{"SysAllocString", {{"text", text}}};
    return call.value<BSTR>(nullptr, [&]() -> BSTR {
        if (!text) return nullptr;
        return allocate(text, ce::u16len(text) * sizeof(OLECHAR));
    });
}

extern "C" BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length) {
    ce::diag::Call call{"SysAllocStringLen", {{"length", length}}};
    return call.value<BSTR>(nullptr, [&] { return allocate(text, size_t{length} * sizeof(OLECHAR)); });
}

extern "C" BSTR WINAPI SysAllocStringByteLen(LPCSTR text, UINT bytes) {
    ce::diag::Call call{"SysAllocStringByteLen", {{"bytes", bytes}}};
    return call.value<BSTR>(nullptr, [&] { return allocate(text, bytes); });
}

extern "C" void WINAPI SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<unsigned char*>(text) - kHeader);
}

extern "C" UINT WINAPI SysStringLen(BSTR text) { return text ? stored_bytes(text) / sizeof(OLECHAR) : 0; }

extern "C" UINT WINAPI SysStringByteLen(BSTR text) { return text ? stored_bytes(text) : 0; }
