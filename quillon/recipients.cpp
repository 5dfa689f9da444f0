// The recipients of a new message, handed over in one address list.
#include <cassert>
#include <cstdint>
#include <limits>

#include "ce/mapi_buffer.h"
#include "ce/wstring.h"
#include "item_list.h"
#include "mail_session.h"

namespace quillon {

namespace {

// Every recipient's address type.
constexpr const WCHAR* kAddressType = TEXT("SMTP");

// An ADRLIST that owns the property array of each entry it counts: the
// arrays are freed first, then the list block.
struct AdrListTraits {
    static ADRLIST* empty() noexcept { return nullptr; }
    static void release(ADRLIST* list) noexcept {
        for (ULONG i = 0; i < list->cEntries; ++i) MAPIFreeBuffer(list->aEntries[i].rgPropVals);
        MAPIFreeBuffer(list);
    }
};

// An ADRLIST being filled.
// Invariant: cEntries never exceeds the capacity the list was allocated
// with, and entries 0..cEntries-1 each own a property array of three values.
class RecipientList {
  public:
    // A zero-filled list with room for `capacity` entries, none used.
    HRESULT allocate(uint64_t capacity) {
        const uint64_t size = CbNewADRLIST(0) + capacity * sizeof(ADRENTRY);
        if (size > std::numeric_limits<ULONG>::max()) return MAPI_E_NOT_ENOUGH_MEMORY;
        HRESULT result = S_OK;
        list_.reset(ce::allocate_mapi<ADRLIST>(static_cast<ULONG>(size), result).release());
        capacity_ = capacity;
        return result;
    }

    // One more entry: the recipient type, "SMTP" and the address, in this
    // order, and no display name. The address must outlive the list.
    HRESULT add(ULONG type, const WCHAR* address) {
        assert(list_->cEntries < capacity_ && "the capacity counts every item");
        if (list_->cEntries >= capacity_) return MAPI_E_NOT_ENOUGH_MEMORY;
        HRESULT result = S_OK;
        ce::MapiBuffer<SPropValue> values =
            ce::allocate_mapi<SPropValue>(3 * sizeof(SPropValue), result);
        if (!values) return result;
        SPropValue* v = values.get();
        v[0].ulPropTag = PR_RECIPIENT_TYPE;
        v[0].Value.ul = type;
        v[1].ulPropTag = PR_ADDRTYPE_W;
        v[1].Value.lpszW = const_cast<LPWSTR>(kAddressType);
        v[2].ulPropTag = PR_EMAIL_ADDRESS_W;
        v[2].Value.lpszW = const_cast<LPWSTR>(address);
        list_->aEntries[list_->cEntries++] = ADRENTRY{0, 3, values.release()};
        return S_OK;
    }

    ADRLIST* get() const { return list_.get(); }

  private:
    ce::UniqueResource<AdrListTraits> list_;
    uint64_t capacity_ = 0;
};

}  // namespace

// The capacity counts 1 for each list and 1 for each of its separators, so
// it is never below the number of items. The working copies hold the
// addresses the entries point at until the list has been handed over. A
// failed allocation ends the step with its result, and nothing is handed
// over.
HRESULT MailSession::AddRecipients(IMessage& message, ce::WStringView to, ce::WStringView cc,
                                   ce::WStringView bcc) {
    const uint64_t capacity = 3 + separator_count(to) + separator_count(cc) + separator_count(bcc);
    RecipientList list;
    HRESULT result = list.allocate(capacity);
    if (result != S_OK) return record(result);

    ce::WString copies[3] = {ce::WString(to), ce::WString(cc), ce::WString(bcc)};
    constexpr ULONG kTypes[3] = {MAPI_TO, MAPI_CC, MAPI_BCC};
    for (int i = 0; i < 3; ++i) {
        for (const WCHAR* address : split_items(copies[i])) {
            result = list.add(kTypes[i], address);
            if (result != S_OK) return record(result);
        }
    }
    return record(message.ModifyRecipients(MODRECIP_ADD, list.get()));
}

}  // namespace quillon
