#include "globals.h"

#include <cassert>
#include <memory>
#include <new>

#include "ce/com.h"
#include "ce/module.h"

namespace quillon {

namespace {

// The state belongs to the entry point: created at load, destroyed at
// unload. Its holder lives in static storage, made on first use, whenever
// the loader runs the entry point, and is never destroyed itself: no static
// destructor can free the state a second time when the process exits, and
// nothing is left on the heap when the library is unloaded.
std::unique_ptr<Globals>& state_holder() {
    alignas(
        std::unique_ptr<Globals>) static unsigned char storage[sizeof(std::unique_ptr<Globals>)];
    static auto* holder = new (storage) std::unique_ptr<Globals>;
    return *holder;
}

// The state first, empty; then COM, and MAPI only when COM started. Neither
// result is reported: when either fails, the later MAPI steps fail.
void load_library() noexcept {
    try {
        state_holder() = std::make_unique<Globals>();
    } catch (...) {
        state_holder().reset();
    }
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) MAPIInitialize(nullptr);
}

// Every MAPI object goes before MAPI itself shuts down (invariant 5).
// MAPIUninitialize and CoUninitialize run exactly once, whatever load gave.
void unload_library() noexcept {
    state_holder().reset();
    MAPIUninitialize();
    CoUninitialize();
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) load_library();
    if (reason == DLL_PROCESS_DETACH) unload_library();
    return TRUE;
}

}  // namespace

void Globals::check() const {
    assert((LoggedIn == 0 || LoggedIn == 1) && "invariant 1");
    assert((!LoggedIn || Session.StoreOpen) && "invariant 1: a log-on opened its store");
    assert(CurrentIndex >= 0 && (CurrentIndex <= MessageList.count() || MessageList.count() == 0) &&
           "invariant 3");
    assert((MessageLoaded == 0 || MessageLoaded == 1) && "invariant 4");
    // Members declared later lie at higher addresses.
    assert(static_cast<const void*>(&Session) < static_cast<const void*>(&Message) &&
           "invariant 5");
    assert((!Message.Session || Message.Session == &Session) && "CurrentMessage invariant 3");
    Session.check();
    Message.check();
}

Globals* globals() {
    return state_holder().get();
}

}  // namespace quillon

CE_DLL_ENTRY_POINT(quillon::DllMain)
