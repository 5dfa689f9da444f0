/*
 * Converts property values both ways between store::Prop and SPropValue, and checks and builds tag
 * arrays. Reading goes through fetch_values, which allocates one MAPI buffer and has fetch_value
 * fill one entry per tag, with strings and binaries chained to that buffer so that one
 * MAPIFreeBuffer frees everything. Writing goes through to_store_value, which copies, so the
 * store's form does not point into the caller's memory. Both directions handle the same types:
 * PT_LONG, PT_BOOLEAN, PT_SYSTIME, PT_UNICODE and PT_BINARY.
 */
#include "prop_values.h"

#include <cstring>

#include "ce/mapi_buffer.h"

namespace ce::mapi {
namespace {

// Keeps the property id and replaces only the type, so the caller still sees which property
// failed: 0x0037001F becomes 0x0037000A.
void set_error(SPropValue& value, ULONG tag, SCODE code) {
    value.ulPropTag = CHANGE_PROP_TYPE(tag, PT_ERROR);
    value.Value.err = code;
}

}  // namespace

HRESULT fetch_value(store::StoreFile& file, const store::ObjectKey& key, ULONG tag, void* block,
                    SPropValue& value, const store::PropCache* cache) {
    // A cached value is copied from the cache; `read` holds one read here.
    store::Prop read;
    // Only a view of bytes held by the cache or by `read`, so both must stay unchanged until the
    // copies below are done.
    store::PropView prop;
    store::Lookup found;
    if (cache) {
        found = file.get_prop(key, tag, kLargestInlineValue, *cache, read, prop);
    } else {
        found = file.get_prop(key, tag, read, kLargestInlineValue);
        prop = view_of(read);
    }
    switch (found) {
        case store::Lookup::Missing:
            set_error(value, tag, MAPI_E_NOT_FOUND);
            return MAPI_W_ERRORS_RETURNED;
        case store::Lookup::TooLarge:
            set_error(value, tag, MAPI_E_NOT_ENOUGH_MEMORY);
            return MAPI_W_ERRORS_RETURNED;
        case store::Lookup::Found:
            break;
    }
    // The stored tag decides the type, not the one asked for, so the tag handed out matches the
    // union member filled below.
    value.ulPropTag = prop.tag;
    switch (PROP_TYPE(prop.tag)) {
        case PT_LONG:
            value.Value.l = static_cast<LONG>(prop.number);
            break;
        case PT_BOOLEAN:
            value.Value.b = prop.number ? 1 : 0;
            break;
        case PT_SYSTIME:
            // Splits the 64-bit time into halves: 0x01D0000012345678 gives low 0x12345678 and high
            // 0x01D00000. to_store_value joins them again.
            value.Value.ft.dwLowDateTime =
                static_cast<DWORD>(static_cast<uint64_t>(prop.number) & 0xFFFFFFFFu);
            value.Value.ft.dwHighDateTime =
                static_cast<DWORD>(static_cast<uint64_t>(prop.number) >> 32);
            break;
        case PT_UNICODE: {
            // An odd last byte cannot be a character; the text ends before it.
            size_t chars = prop.bytes.size() / sizeof(WCHAR);
            // Seven stored bytes give three characters and an allocation of eight bytes, the last
            // two for the terminating zero.
            void* text = nullptr;
            HRESULT hr =
                MAPIAllocateMore(static_cast<ULONG>((chars + 1) * sizeof(WCHAR)), block, &text);
            if (hr != S_OK) return hr;
            std::memcpy(text, prop.bytes.data(), chars * sizeof(WCHAR));
            static_cast<WCHAR*>(text)[chars] = 0;
            value.Value.lpszW = static_cast<LPWSTR>(text);
            break;
        }
        case PT_BINARY: {
            void* bytes = nullptr;
            HRESULT hr = MAPIAllocateMore(static_cast<ULONG>(prop.bytes.size()), block, &bytes);
            if (hr != S_OK) return hr;
            std::memcpy(bytes, prop.bytes.data(), prop.bytes.size());
            value.Value.bin.cb = static_cast<ULONG>(prop.bytes.size());
            value.Value.bin.lpb = static_cast<LPBYTE>(bytes);
            break;
        }
        default:
            set_error(value, tag, MAPI_E_NOT_FOUND);
            return MAPI_W_ERRORS_RETURNED;
    }
    return S_OK;
}

HRESULT fetch_values(store::StoreFile& file, const store::ObjectKey& key,
                     std::span<const ULONG> tags, ULONG* count, LPSPropValue* values,
                     const store::PropCache* cache) {
    HRESULT hr = S_OK;
    // Owns the block until release, so an early return frees it together with the strings and
    // binaries already chained to it.
    MapiBuffer<SPropValue> block =
        allocate_mapi<SPropValue>(static_cast<ULONG>(tags.size() * sizeof(SPropValue)), hr);
    if (!block) return hr;
    HRESULT result = S_OK;
    for (size_t i = 0; i < tags.size(); ++i) {
        hr = fetch_value(file, key, tags[i], block.get(), block.get()[i], cache);
        if (FAILED(hr)) return hr;
        // MAPI_W_ERRORS_RETURNED is a success code and passes the FAILED test. A later S_OK does
        // not overwrite it, so one missing tag out of three gives three entries and the warning.
        if (hr != S_OK) result = hr;
    }
    *count = static_cast<ULONG>(tags.size());
    *values = block.release();
    return result;
}

HRESULT to_store_value(const SPropValue& value, store::Prop& out) {
    // Replaces what `out` held before. After a failure it carries the tag without a value, so the
    // result must be checked before it is used.
    out = store::Prop{value.ulPropTag, 0, {}};
    if (PROP_ID(value.ulPropTag) == 0) return MAPI_E_INVALID_PARAMETER;
    switch (PROP_TYPE(value.ulPropTag)) {
        case PT_LONG:
            out.number = value.Value.l;
            return S_OK;
        case PT_BOOLEAN:
            out.number = value.Value.b ? 1 : 0;
            return S_OK;
        case PT_SYSTIME:
            out.number = static_cast<int64_t>((uint64_t{value.Value.ft.dwHighDateTime} << 32) |
                                              value.Value.ft.dwLowDateTime);
            return S_OK;
        case PT_UNICODE: {
            if (!value.Value.lpszW) return MAPI_E_INVALID_PARAMETER;
            size_t chars = 0;
            while (value.Value.lpszW[chars]) ++chars;
            out.bytes.assign(reinterpret_cast<const char*>(value.Value.lpszW),
                             chars * sizeof(WCHAR));
            return S_OK;
        }
        case PT_BINARY:
            // An empty binary may come with a NULL pointer and is stored with no bytes; only a
            // size without a pointer is malformed.
            if (value.Value.bin.cb && !value.Value.bin.lpb) return MAPI_E_INVALID_PARAMETER;
            if (value.Value.bin.cb)
                out.bytes.assign(reinterpret_cast<const char*>(value.Value.bin.lpb),
                                 value.Value.bin.cb);
            return S_OK;
        default:
            return MAPI_E_INVALID_TYPE;
    }
}

HRESULT view_tags(const SPropTagArray* tags, std::span<const ULONG>& out) {
    if (!tags || tags->cValues == 0) return MAPI_E_INVALID_PARAMETER;
    // A tag array larger than any list of properties is not a tag array.
    if (tags->cValues > 0xFFFF) return MAPI_E_INVALID_PARAMETER;
    // The view points into the caller's array and is valid only as long as that is.
    out = {tags->aulPropTag, tags->cValues};
    return S_OK;
}

HRESULT read_tags(const SPropTagArray* tags, std::vector<ULONG>& out) {
    std::span<const ULONG> viewed;
    const HRESULT hr = view_tags(tags, viewed);
    if (hr == S_OK) out.assign(viewed.begin(), viewed.end());
    return hr;
}

// An empty list still gives the caller an array, with cValues 0.
HRESULT hand_out_tags(const std::vector<ULONG>& tags, LPSPropTagArray* out) {
    HRESULT hr = S_OK;
    auto list = allocate_mapi<SPropTagArray>(
        static_cast<ULONG>(CbNewSPropTagArray(static_cast<ULONG>(tags.size()))), hr);
    if (!list) return hr;
    list->cValues = static_cast<ULONG>(tags.size());
    for (size_t i = 0; i < tags.size(); ++i) list->aulPropTag[i] = tags[i];
    *out = list.release();
    return S_OK;
}

}  // namespace ce::mapi
