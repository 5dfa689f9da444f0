/*
 * Turns a result code into a readable sentence and packs it into the MAPIERROR that a caller
 * receives. A fixed table supplies the sentences, and a code outside it is written in hex. The
 * error structure and its texts form one MAPI allocation, with the structure as root, so a single
 * MAPIFreeBuffer on it frees everything.
 */
#include "errors.h"

#include <cstdio>
#include <cstring>

#include "ce/internal/u16.h"
#include "ce/mapi_buffer.h"

namespace ce::mapi {
namespace {

struct Text {
    HRESULT code;
    const char16_t* text;
};

// Searched from the top, so the first entry with a code wins; a code without an entry gets the hex
// form from describe.
constexpr Text kTexts[] = {
    {S_OK, u"The operation succeeded."},
    {MAPI_W_ERRORS_RETURNED, u"The operation succeeded, but some properties could not be given."},
    {MAPI_W_PARTIAL_COMPLETION, u"The operation was done for some of the items only."},
    {MAPI_E_CALL_FAILED, u"The operation failed."},
    {MAPI_E_NOT_ENOUGH_MEMORY, u"There is not enough memory to complete the operation."},
    {MAPI_E_INVALID_PARAMETER, u"An argument passed to the operation is not valid."},
    {MAPI_E_INTERFACE_NOT_SUPPORTED, u"The object does not offer the requested interface."},
    {MAPI_E_NO_ACCESS, u"Access to the message store file was refused."},
    {MAPI_E_NO_SUPPORT, u"The message store does not support this operation."},
    {MAPI_E_UNKNOWN_FLAGS, u"The operation was given flags that it does not know."},
    {MAPI_E_INVALID_ENTRYID, u"The entry identifier is not valid."},
    {MAPI_E_OBJECT_DELETED, u"The object has been deleted."},
    {MAPI_E_BUSY, u"The message store is locked by another program; try again later."},
    {MAPI_E_NOT_ENOUGH_DISK, u"There is not enough disk space for the message store."},
    {MAPI_E_NOT_FOUND, u"The requested object or property was not found."},
    {MAPI_E_VERSION, u"The message store file was written by another version of the system."},
    {MAPI_E_DISK_ERROR, u"The message store file could not be read or written."},
    {MAPI_E_COMPUTED, u"The property is computed by the message store and cannot be changed."},
    {MAPI_E_CORRUPT_DATA, u"Data in the message store is damaged."},
    {MAPI_E_INVALID_TYPE, u"The message store does not keep properties of this type."},
    {MAPI_E_END_OF_SESSION, u"The session has been logged off."},
    {MAPI_E_CORRUPT_STORE,
     u"The message store file is damaged, incomplete or not a message store."},
    {MAPI_E_NOT_INITIALIZED, u"The messaging system has not been initialised."},
    {MAPI_E_COLLISION, u"An object of that name already exists."},
};

}  // namespace

std::u16string describe(HRESULT result) {
    for (const Text& entry : kTexts)
        if (entry.code == result) return entry.text;
    // The longest text is 16 characters and 8 hex digits plus the zero, 25 bytes in all.
    char text[40];
    std::snprintf(text, sizeof text, "Unknown error 0x%08X", static_cast<uint32_t>(result));
    return to_utf16(text);
}

// `*error` is set to null before the flags are checked, so a failure after that point leaves the
// caller nothing to free.
HRESULT make_last_error(HRESULT result, ULONG flags, LPMAPIERROR* error) {
    if (!error) return MAPI_E_INVALID_PARAMETER;
    *error = nullptr;
    if (flags & ~MAPI_UNICODE) return MAPI_E_UNKNOWN_FLAGS;
    HRESULT hr = S_OK;
    MapiBuffer<MAPIERROR> block = allocate_mapi<MAPIERROR>(sizeof(MAPIERROR), hr);
    if (!block) return hr;
    // Hangs a copy of `text` on `block`. The size counts the terminating zero, which a view does
    // not promise to have and which is therefore written separately: "cemapi" takes 7 units.
    auto copy = [&](std::u16string_view text, LPWSTR& out) {
        void* bytes = nullptr;
        HRESULT more = MAPIAllocateMore(static_cast<ULONG>((text.size() + 1) * sizeof(WCHAR)),
                                        block.get(), &bytes);
        if (more != S_OK) return more;
        std::memcpy(bytes, text.data(), text.size() * sizeof(WCHAR));
        static_cast<WCHAR*>(bytes)[text.size()] = 0;
        out = static_cast<LPWSTR>(bytes);
        return S_OK;
    };
    block->ulVersion = MAPI_ERROR_VERSION;
    // The string from describe lives until the copy is done. On failure `block` still owns the
    // structure and frees it with any text already attached.
    if ((hr = copy(describe(result), block->lpszError)) != S_OK) return hr;
    if ((hr = copy(u"cemapi", block->lpszComponent)) != S_OK) return hr;
    *error = block.release();
    return S_OK;
}

}  // namespace ce::mapi
