// Property types and tags of the messaging interface. A tag holds the
// property's identifier in its high 16 bits and its type in the low 16.
#pragma once

#include "ce/types.h"

// Names the properties that messaging objects carry and the values some of them take. PROP_TYPE
// and PROP_ID split a tag, PROP_TAG joins the halves, and CHANGE_PROP_TYPE swaps the type while
// keeping the identifier. The PR_ tags are written as whole numbers, so their last four hex digits
// must match a PT_ value. That type tells a reader which member of the property's value union is
// valid.
constexpr ULONG PROP_TYPE_MASK = 0xFFFF;
constexpr ULONG PROP_TYPE(ULONG tag) {
    return tag & PROP_TYPE_MASK;
}
// The unsigned shift fills with zeros, so a tag with its top bit set works too: 0x81040102 gives
// 0x8104.
constexpr ULONG PROP_ID(ULONG tag) {
    return tag >> 16;
}
// The type comes first, the reverse of its place in the number: PROP_TAG(PT_UNICODE, 0x3001) gives
// 0x3001001F. Neither argument is masked, so a type above 0xFFFF would spill into the identifier.
constexpr ULONG PROP_TAG(ULONG type, ULONG id) {
    return (id << 16) | type;
}
// MAPI reports a property it could not deliver under the same identifier with type PT_ERROR, so
// PR_SUBJECT_W then comes back as 0x0037000A and a comparison of whole tags fails.
constexpr ULONG CHANGE_PROP_TYPE(ULONG tag, ULONG type) {
    return (tag & 0xFFFF0000u) | type;
}

constexpr ULONG PT_UNSPECIFIED = 0x0000;
constexpr ULONG PT_NULL = 0x0001;
constexpr ULONG PT_I2 = 0x0002;
constexpr ULONG PT_LONG = 0x0003;
constexpr ULONG PT_R4 = 0x0004;
constexpr ULONG PT_DOUBLE = 0x0005;
constexpr ULONG PT_CURRENCY = 0x0006;
constexpr ULONG PT_APPTIME = 0x0007;
constexpr ULONG PT_ERROR = 0x000A;
constexpr ULONG PT_BOOLEAN = 0x000B;
constexpr ULONG PT_OBJECT = 0x000D;
constexpr ULONG PT_I8 = 0x0014;
constexpr ULONG PT_STRING8 = 0x001E;
constexpr ULONG PT_UNICODE = 0x001F;
constexpr ULONG PT_SYSTIME = 0x0040;
constexpr ULONG PT_CLSID = 0x0048;
// Counted bytes, which may contain zeros, so the stored length marks the end and not a terminator.
constexpr ULONG PT_BINARY = 0x0102;

// Objects and folders.
constexpr ULONG PR_DISPLAY_NAME_W = 0x3001001F;
constexpr ULONG PR_ENTRYID = 0x0FFF0102;
constexpr ULONG PR_OBJECT_TYPE = 0x0FFE0003;
constexpr ULONG PR_RECORD_KEY = 0x0FF90102;

// Message stores.
constexpr ULONG PR_DEFAULT_STORE = 0x3400000B;

// The store's well-known folders.
constexpr ULONG PR_IPM_SUBTREE_ENTRYID = 0x35E00102;
constexpr ULONG PR_IPM_OUTBOX_ENTRYID = 0x35E20102;
constexpr ULONG PR_IPM_WASTEBASKET_ENTRYID = 0x35E30102;
constexpr ULONG PR_IPM_SENTMAIL_ENTRYID = 0x35E40102;
constexpr ULONG PR_CE_IPM_DRAFTS_ENTRYID = 0x81040102;
constexpr ULONG PR_CE_IPM_INBOX_ENTRYID = 0x81060102;
// The store's owner, the sender of the mail composed on the device.
constexpr ULONG PR_CE_OWNER_NAME_W = 0x81F0001F;
constexpr ULONG PR_CE_OWNER_EMAIL_ADDRESS_W = 0x81F1001F;

// Messages.
constexpr ULONG PR_SUBJECT_W = 0x0037001F;
constexpr ULONG PR_CLIENT_SUBMIT_TIME = 0x00390040;
constexpr ULONG PR_SENDER_NAME_W = 0x0C1A001F;
constexpr ULONG PR_SENDER_EMAIL_ADDRESS_W = 0x0C1F001F;
constexpr ULONG PR_MESSAGE_DELIVERY_TIME = 0x0E060040;
constexpr ULONG PR_MESSAGE_FLAGS = 0x0E070003;
constexpr ULONG PR_MESSAGE_SIZE = 0x0E080003;
constexpr ULONG PR_MSG_STATUS = 0x0E170003;
constexpr ULONG PR_HASATTACH = 0x0E1B000B;
constexpr ULONG PR_BODY_W = 0x1000001F;
constexpr ULONG PR_INTERNET_MESSAGE_ID_W = 0x1035001F;
// The message's MIME text, 8-bit characters in the device's code page.
constexpr ULONG PR_CE_MIME_TEXT = 0x81030102;

// Recipients.
constexpr ULONG PR_RECIPIENT_TYPE = 0x0C150003;
constexpr ULONG PR_ADDRTYPE_W = 0x3002001F;
constexpr ULONG PR_EMAIL_ADDRESS_W = 0x3003001F;

// Attachments.
constexpr ULONG PR_ATTACH_SIZE = 0x0E200003;
constexpr ULONG PR_ATTACH_NUM = 0x0E210003;
constexpr ULONG PR_ATTACH_DATA_BIN = 0x37010102;
constexpr ULONG PR_ATTACH_FILENAME_W = 0x3704001F;
constexpr ULONG PR_ATTACH_METHOD = 0x37050003;
constexpr ULONG PR_ATTACH_MIME_TAG_W = 0x370E001F;
constexpr ULONG PR_ATTACH_CONTENT_ID_W = 0x3712001F;

// Values.
constexpr ULONG MAPI_ORIG = 0;
// PR_RECIPIENT_TYPE holds these as numbers, not bits: MAPI_BCC equals MAPI_TO | MAPI_CC, so a bit
// test cannot tell them apart.
constexpr ULONG MAPI_TO = 1;
constexpr ULONG MAPI_CC = 2;
constexpr ULONG MAPI_BCC = 3;

// Single bits combined in PR_MESSAGE_FLAGS, to be tested with &: 0x011 is a read message with an
// attachment.
constexpr ULONG MSGFLAG_READ = 0x001;
constexpr ULONG MSGFLAG_UNMODIFIED = 0x002;
constexpr ULONG MSGFLAG_SUBMIT = 0x004;
constexpr ULONG MSGFLAG_UNSENT = 0x008;
constexpr ULONG MSGFLAG_HASATTACH = 0x010;
constexpr ULONG MSGFLAG_FROMME = 0x020;
constexpr ULONG MSGFLAG_ASSOCIATED = 0x040;
constexpr ULONG MSGFLAG_RESEND = 0x080;
constexpr ULONG MSGFLAG_RN_PENDING = 0x100;
constexpr ULONG MSGFLAG_NRN_PENDING = 0x200;

constexpr ULONG MSGSTATUS_RECTYPE_SMTP = 0x00020000;

constexpr ULONG NO_ATTACHMENT = 0;
// The content is held in the attachment itself, in PR_ATTACH_DATA_BIN.
constexpr ULONG ATTACH_BY_VALUE = 1;

constexpr ULONG MAPI_STORE = 1;
constexpr ULONG MAPI_ADDRBOOK = 2;
constexpr ULONG MAPI_FOLDER = 3;
constexpr ULONG MAPI_MESSAGE = 5;
constexpr ULONG MAPI_MAILUSER = 6;
constexpr ULONG MAPI_ATTACH = 7;
constexpr ULONG MAPI_SESSION = 11;
