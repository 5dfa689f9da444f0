#include "ce/com.h"

#include "ce/internal/diag.h"

// {00000000-0000-0000-C000-000000000046}
extern "C" const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {
// How many successful CoInitializeEx calls this thread has not yet undone.
thread_local int com_users = 0;
}  // namespace

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coinit) {
    ce::diag::Call call{"CoInitializeEx", {{"coinit", coinit}}};
    return call.hresult([&] {
        if (reserved) return E_INVALIDARG;
        return ++com_users == 1 ? S_OK : S_FALSE;
    });
}

extern "C" void WINAPI CoUninitialize() {
    ce::diag::Call call{"CoUninitialize"};
    call.plain([] {
        if (com_users > 0) --com_users;
    });
}
