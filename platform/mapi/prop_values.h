// Property values between the store's form and MAPI's SPropValue.
#pragma once

#include <span>
#include <vector>

#include "ce/mapi.h"
#include "store/prop.h"
#include "store/store_file.h"

namespace ce::mapi {

// GetProps and tables give values up to this size; larger ones are error
// entries (MAPI_E_NOT_ENOUGH_MEMORY) and are read with OpenProperty.
constexpr uint64_t kLargestInlineValue = 16 * 1024 * 1024;

// Fills `value` with one property of an object, as GetProps gives it: the
// value, or an error entry (PT_ERROR) for a missing or too large one.
// Strings and binaries are allocated with MAPIAllocateMore on `block`.
// Returns S_OK or MAPI_W_ERRORS_RETURNED, or a failure.
// With `cache`, the object's properties read before answer where they can.
HRESULT fetch_value(store::StoreFile& file, const store::ObjectKey& key, ULONG tag, void* block,
                    SPropValue& value, const store::PropCache* cache = nullptr);

// The values of `tags` in one new MAPI buffer, in order.
HRESULT fetch_values(store::StoreFile& file, const store::ObjectKey& key,
                     std::span<const ULONG> tags, ULONG* count, LPSPropValue* values,
                     const store::PropCache* cache = nullptr);

// A value passed by a caller in the store's form. MAPI_E_INVALID_TYPE for a
// type the store does not keep, MAPI_E_INVALID_PARAMETER for a malformed one.
HRESULT to_store_value(const SPropValue& value, store::Prop& out);

// The tags of a caller's tag array, checked; viewed in the array, or copied.
HRESULT view_tags(const SPropTagArray* tags, std::span<const ULONG>& out);
HRESULT read_tags(const SPropTagArray* tags, std::vector<ULONG>& out);
// Gives the caller a new tag array of `tags`, freed with MAPIFreeBuffer.
HRESULT hand_out_tags(const std::vector<ULONG>& tags, LPSPropTagArray* out);

}  // namespace ce::mapi
