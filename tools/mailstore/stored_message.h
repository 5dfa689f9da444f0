// What an imported message becomes in the message store: its property values,
// recipient rows and attachments, worked out without the store so that the
// mapping can be checked (and fuzzed) on its own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ce/mapitags.h"
#include "ce/types.h"
#include "mail_message.h"

namespace mailstore {

// One property value of the types an import sets.
struct StoredProperty {
    ULONG tag = 0;
    std::variant<LONG, bool, FILETIME, std::u16string> value;
};

struct StoredRecipient {
    LONG type;  // MAPI_TO, MAPI_CC or MAPI_BCC
    std::u16string address;
    std::u16string display_name;
    std::u16string address_type;  // "SMTP"
};

// An attachment by value; its size is counted while its bytes are copied.
struct StoredAttachment {
    std::u16string file_name;
    std::shared_ptr<const Content> data;
    std::u16string mime_type;
    std::u16string content_id;  // empty: none
};

struct StoredMessage {
    // Subject, sender, delivery time, flags, has-attachment and body.
    std::vector<StoredProperty> properties;
    std::vector<StoredRecipient> recipients;
    std::vector<StoredAttachment> attachments;
    // The message's bytes as they came, for the MIME text property; none for
    // a message that has no such bytes.
    std::shared_ptr<const Content> mime_text;
};

FILETIME to_filetime(std::chrono::sys_seconds time);
std::chrono::sys_seconds from_filetime(FILETIME time);

// `now` is the delivery time of a message that names none. The body gets
// "\r\n" line ends, as the device's text has them; a sender without a name is
// named by the address, as is a recipient.
StoredMessage to_stored_message(const MailMessage& message, std::chrono::sys_seconds now);

// The value of `tag` in `message`, or null.
const StoredProperty* find_property(const StoredMessage& message, ULONG tag);

}  // namespace mailstore
