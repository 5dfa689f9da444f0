/*
 * Maps a parsed mail message to the property values, recipient rows and attachments that the store
 * will hold, without touching a store. Text becomes UTF-16, times become FILETIME ticks, and
 * contents are passed on by shared pointer rather than read here. The current time comes in as an
 * argument, so the result depends on the inputs alone.
 */
#include "stored_message.h"

#include <algorithm>

#include "ce/internal/u16.h"
#include "utf8.h"

namespace mailstore {
namespace {

// FILETIME counts 100 ns intervals from 1601-01-01, 11644473600 seconds
// before the Unix epoch.
constexpr int64_t kEpochDifference = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;

std::u16string wide(const std::string& utf8) {
    return ce::to_utf16(utf8);
}

LONG recipient_type(RecipientType type) {
    switch (type) {
        case RecipientType::To:
            return MAPI_TO;
        case RecipientType::Cc:
            return MAPI_CC;
        case RecipientType::Bcc:
            return MAPI_BCC;
    }
    // Reached by a value outside the enumerators; it is treated as a To recipient.
    return MAPI_TO;
}

}  // namespace

FILETIME to_filetime(std::chrono::sys_seconds time) {
    // Times before 1601 are raised to tick 0, since a negative sum would turn into a huge unsigned
    // count. The Unix epoch gives 11644473600 * 10000000 ticks.
    const int64_t seconds = std::max<int64_t>(time.time_since_epoch().count(), -kEpochDifference);
    const uint64_t ticks = static_cast<uint64_t>(seconds + kEpochDifference) * kTicksPerSecond;
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

std::chrono::sys_seconds from_filetime(FILETIME time) {
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The division drops fractions of a second.
    return std::chrono::sys_seconds(
        std::chrono::seconds(static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference));
}

StoredMessage to_stored_message(const MailMessage& message, std::chrono::sys_seconds now) {
    StoredMessage out;
    // The type of the argument picks the variant's alternative, hence the cast of the flags to
    // LONG, while has-attachment stays a bool.
    auto set = [&](ULONG tag, auto value) {
        StoredProperty& property = out.properties.emplace_back();
        property.tag = tag;
        property.value = std::move(value);
    };

    set(PR_SUBJECT_W, wide(message.subject));
    // Without a sender neither sender property is set, so readers must expect both to be absent.
    if (message.sender) {
        const Mailbox& sender = *message.sender;
        set(PR_SENDER_NAME_W, wide(sender.name.empty() ? sender.address : sender.name));
        set(PR_SENDER_EMAIL_ADDRESS_W, wide(sender.address));
    }
    set(PR_MESSAGE_DELIVERY_TIME, to_filetime(message.time.value_or(now)));
    const bool has_attachments = !message.attachments.empty();
    set(PR_MESSAGE_FLAGS, static_cast<LONG>((message.read ? MSGFLAG_READ : 0) |
                                            (has_attachments ? MSGFLAG_HASATTACH : 0)));
    set(PR_HASATTACH, has_attachments);
    set(PR_BODY_W, wide(crlf_newlines(message.body)));

    for (const Recipient& r : message.recipients) {
        out.recipients.push_back({recipient_type(r.type), wide(r.mailbox.address),
                                  wide(r.mailbox.name.empty() ? r.mailbox.address : r.mailbox.name),
                                  u"SMTP"});
    }
    for (const Attachment& a : message.attachments)
        out.attachments.push_back({wide(a.file_name), a.content ? a.content : bytes_content({}),
                                   wide(a.mime_type), wide(a.content_id)});
    out.mime_text = message.raw;
    return out;
}

const StoredProperty* find_property(const StoredMessage& message, ULONG tag) {
    // The result points into `message` and is valid until its properties change or it goes away.
    for (const StoredProperty& p : message.properties)
        if (p.tag == tag) return &p;
    return nullptr;
}

}  // namespace mailstore
