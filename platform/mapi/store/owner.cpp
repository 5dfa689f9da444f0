/*
 * Keeps a store's owner as two string properties on the store object and copies them onto new
 * messages as their sender. Text crosses between char16_t strings and the stored little-endian
 * bytes through text_of and text_prop, which undo each other.
 */
#include "store/owner.h"

#include <chrono>

namespace ce::mapi::store {
namespace {

// Joins byte pairs low byte first, so 41 00 becomes U+0041; an odd last byte is dropped. The
// unsigned casts keep bytes from 80 up from sign-extending into the other half.
std::u16string text_of(const Prop& prop) {
    std::u16string text(prop.bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(prop.bytes[2 * i]) |
                                        (static_cast<unsigned char>(prop.bytes[2 * i + 1]) << 8));
    return text;
}

Prop text_prop(ULONG tag, const std::u16string& text) {
    Prop prop{tag, 0, {}};
    prop.bytes.reserve(text.size() * 2);
    for (const char16_t c : text) {
        prop.bytes += static_cast<char>(c & 0xFF);
        prop.bytes += static_cast<char>(c >> 8);
    }
    return prop;
}

// FILETIME ticks: 100 ns from 1601-01-01, 11644473600 s before the Unix epoch.
int64_t now_ticks() {
    using namespace std::chrono;
    const auto since_unix = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    // At the Unix epoch itself this gives 116444736000000000.
    return since_unix.count() / 100 + int64_t{11644473600} * 10000000;
}

}  // namespace

// The address decides: without one, or with an empty one, there is no owner even if a name is
// stored. A missing name only leaves the name empty.
std::optional<Owner> store_owner(StoreFile& file, int64_t store) {
    const ObjectKey key{Kind::Store, store, store};
    Prop name, address;
    if (file.get_prop(key, PR_CE_OWNER_EMAIL_ADDRESS_W, address, UINT64_MAX) != Lookup::Found ||
        address.bytes.empty())
        return std::nullopt;
    Owner owner{{}, text_of(address)};
    if (file.get_prop(key, PR_CE_OWNER_NAME_W, name, UINT64_MAX) == Lookup::Found)
        owner.name = text_of(name);
    return owner;
}

void set_store_owner(StoreFile& file, int64_t store, const Owner& owner) {
    const ObjectKey key{Kind::Store, store, store};
    // One transaction covers both properties, so that a name is not stored with another owner's
    // address.
    StoreFile::Transaction transaction(file);
    file.set_prop(key, text_prop(PR_CE_OWNER_NAME_W, owner.name));
    file.set_prop(key, text_prop(PR_CE_OWNER_EMAIL_ADDRESS_W, owner.address));
    transaction.commit();
}

void stamp_new_message(StoreFile& file, const ObjectKey& message) {
    if (const std::optional<Owner> owner = store_owner(file, message.store)) {
        file.set_prop(message, text_prop(PR_SENDER_NAME_W,
                                         owner->name.empty() ? owner->address : owner->name));
        file.set_prop(message, text_prop(PR_SENDER_EMAIL_ADDRESS_W, owner->address));
    }
    // The clock is read once, so both times are equal.
    const int64_t now = now_ticks();
    file.set_prop(message, Prop{PR_CLIENT_SUBMIT_TIME, now, {}});
    file.set_prop(message, Prop{PR_MESSAGE_DELIVERY_TIME, now, {}});
}

}  // namespace ce::mapi::store
