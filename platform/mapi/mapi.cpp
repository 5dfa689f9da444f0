// The library's functions: start-up, shut-down and log-on.
#include <atomic>

#include "ce/com_ptr.h"
#include "ce/mapi.h"
#include "object.h"
#include "session.h"
#include "store/default_store.h"
#include "store/location.h"

namespace {
// Balanced MAPIInitialize calls not yet undone by MAPIUninitialize.
std::atomic<int> initialized{0};
}  // namespace

// Each call adds one user and needs its own MAPIUninitialize. The init block is only noted as null
// or present; its contents are not read.
extern "C" HRESULT WINAPI MAPIInitialize(LPVOID init) {
    ce::mapi::Call call{"MAPIInitialize", {{"init", init == nullptr ? "null" : "block"}}};
    return call.hresult([] {
        initialized.fetch_add(1);
        return S_OK;
    });
}

extern "C" void WINAPI MAPIUninitialize() {
    ce::mapi::Call call{"MAPIUninitialize"};
    call.plain([&] {
        int users = initialized.load();
        // Lowers the count but never below zero; a failed exchange reloads users and the test runs
        // again. With a plain subtraction, one surplus call would leave -1, the next
        // MAPIInitialize would only reach 0, and MAPILogonEx would still refuse.
        while (users > 0 && !initialized.compare_exchange_weak(users, users - 1)) {
        }
        // Only reports objects the caller still holds; nothing is destroyed here.
        call.note({"live_objects", static_cast<int64_t>(ce::mapi::live_objects())});
    });
}

extern "C" HRESULT WINAPI MAPILogonEx(ULONG_PTR ui_param, LPWSTR profile, LPWSTR password,
                                      ULONG flags, LPMAPISESSION* session) {
    ce::mapi::Call call{"MAPILogonEx",
                        {{"ui_param", static_cast<uint64_t>(ui_param)},
                         {"profile", profile},
                         {"flags", ce::diag::Hex{flags}}}};
    (void)password;
    if (session) *session = nullptr;
    return call.hresult([&] {
        if (!session) return MAPI_E_INVALID_PARAMETER;
        if (initialized.load() <= 0) return MAPI_E_NOT_INITIALIZED;
        std::string path = ce::mapi::store::store_path();
        std::shared_ptr<ce::mapi::store::StoreFile> file;
        try {
            file = ce::mapi::store::StoreFile::open(path);
        } catch (const ce::mapi::store::Failure& failure) {
            // Only a missing file leads to creating one. Any other failure is passed on, so an
            // existing file that cannot be opened is not replaced.
            if (failure.code() != MAPI_E_NOT_FOUND) throw;
            // The first log-on makes the store file; another process
            // making it at the same moment is just as good.
            ce::mapi::store::make_parent_folders(path);
            try {
                ce::mapi::store::StoreFile::create(path, ce::mapi::store::fill_default_store);
            } catch (const ce::mapi::store::Failure& creating) {
                if (creating.code() != MAPI_E_COLLISION) throw;
            }
            // Reached both after creating the file and after losing the race to another creator; a
            // failure of this second open goes to the caller.
            file = ce::mapi::store::StoreFile::open(path);
        }
        *session = new ce::mapi::Session(std::move(file));
        return S_OK;
    });
}
