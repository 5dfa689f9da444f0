// A property value as the store keeps it, independent of MAPI buffers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ce/mapitags.h"

namespace ce::mapi::store {

// The object kinds that own properties, numbered as the messaging
// interface numbers object types.
enum class Kind : int64_t {
    Store = MAPI_STORE,
    Folder = MAPI_FOLDER,
    Message = MAPI_MESSAGE,
    Recipient = MAPI_MAILUSER,
    Attachment = MAPI_ATTACH,
};

// One object of a store file: its kind, its row and the message store it
// belongs to.
struct ObjectKey {
    Kind kind;
    int64_t id;
    int64_t store;
};

struct Prop {
    ULONG tag = 0;
    // PT_LONG (as a signed 32-bit value), PT_BOOLEAN (0 or 1), PT_SYSTIME
    // (the FILETIME as one 64-bit count).
    int64_t number = 0;
    // PT_UNICODE (UTF-16LE code units, as stored) and PT_BINARY.
    std::string bytes;
};

// A Prop's parts, its bytes viewed where they are held.
struct PropView {
    ULONG tag = 0;
    int64_t number = 0;
    std::string_view bytes;
};

inline PropView view_of(const Prop& prop) {
    return {prop.tag, prop.number, prop.bytes};
}

// The property types the store keeps.
inline bool is_kept_type(ULONG type) {
    return type == PT_LONG || type == PT_BOOLEAN || type == PT_SYSTIME || type == PT_UNICODE ||
           type == PT_BINARY;
}
inline bool is_bytes_type(ULONG type) {
    return type == PT_UNICODE || type == PT_BINARY;
}

// Properties the store computes for every object of a kind, matched by
// identifier whatever the type asked for; they cannot be set or deleted.
inline bool is_computed(Kind kind, ULONG tag) {
    ULONG id = PROP_ID(tag);
    if (id == PROP_ID(PR_OBJECT_TYPE)) return true;
    if (id == PROP_ID(PR_ENTRYID))
        return kind == Kind::Store || kind == Kind::Folder || kind == Kind::Message;
    if (id == PROP_ID(PR_ATTACH_NUM)) return kind == Kind::Attachment;
    if (id == PROP_ID(PR_DEFAULT_STORE)) return kind == Kind::Store;
    return false;
}

}  // namespace ce::mapi::store
