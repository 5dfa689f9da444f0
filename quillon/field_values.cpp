#include "field_values.h"

#include <string>

#include "ce/wstring.h"
#include "message_date.h"
#include "property_text.h"
#include "row_set.h"
#include "text.h"

namespace quillon {

namespace {

ce::WString decimal(int64_t value) {
    const std::string digits = std::to_string(value);
    return ce::WString(digits.begin(), digits.end());
}

// A cached value of `tag`, or null when none is cached or the message lacks
// the property (GetProps then caches an error entry in its place).
const SPropValue* present(const ce::MapiBuffer<SPropValue>& value, ULONG tag) {
    return value && value->ulPropTag == tag ? value.get() : nullptr;
}

ce::UniqueBstr copy_of(const ce::UniqueBstr& text) {
    return new_text(text ? ce::WStringView(text.get(), text.length()) : ce::WStringView());
}

// A sender field: the cached text unless the user sent the message himself
// or the property is missing or could not be read; then the fallback.
// Before any message was loaded the field is empty.
ce::WStringView sender(const CurrentMessage& m, const ce::MapiBuffer<SPropValue>& value, ULONG tag,
                       ce::WStringView fallback) {
    if (!m.Loaded) return {};
    const SPropValue* flags = present(m.Flags, PR_MESSAGE_FLAGS);
    const bool from_me = flags && (flags->Value.ul & MSGFLAG_FROMME) != 0;
    if (from_me || !present(value, tag)) return fallback;
    return text_value(value.get(), tag);
}

// A number field: the fallback "0" when the message lacks the property.
ce::WString number(const ce::MapiBuffer<SPropValue>& value, ULONG tag,
                   int64_t (*read)(const SPropValue&)) {
    const SPropValue* v = present(value, tag);
    return decimal(v ? read(*v) : 0);
}

int64_t flags_value(const SPropValue& v) {
    return v.Value.l;
}

// PR_HASATTACH says whether there are attachments, not how many; a value
// above 256 reads as none.
int64_t attachment_value(const SPropValue& v) {
    return v.Value.b > 256 ? 0 : v.Value.b;
}

ce::UniqueBstr date(const CurrentMessage& m) {
    const SPropValue* time = present(m.DeliveryTime, PR_MESSAGE_DELIVERY_TIME);
    WCHAR room[kDateRoom];
    return new_text(time ? local_date_time(time->Value.ft, room) : ce::WStringView());
}

// Read from the open message at each call; nothing is opened when no
// message is.
ce::UniqueBstr streamed(Globals& g, ce::UniqueBstr (*read)(MailSession&, IMessage&)) {
    CurrentMessage& m = g.Message;
    if (!m.Message || !m.Session) return new_text(TEXT(""));
    return read(*m.Session, *m.Message.get());
}

// A field's text, made as a BSTR: most are short texts copied once; the
// streamed ones are built in their BSTR directly.
struct Field {
    ce::WStringView name;
    ce::UniqueBstr (*text)(Globals& g);
};

// Looked up in this order, names compared exactly; the first match decides.
constexpr Field kFields[] = {
    {TEXT("ID"), [](Globals& g) { return new_text(decimal(g.CurrentIndex)); }},
    {TEXT("From"),
     [](Globals& g) {
         return new_text(
             sender(g.Message, g.Message.SenderAddress, PR_SENDER_EMAIL_ADDRESS_W, TEXT("")));
     }},
    {TEXT("FromName"),
     [](Globals& g) {
         return new_text(
             sender(g.Message, g.Message.SenderName, PR_SENDER_NAME_W, TEXT("[no sender]")));
     }},
    {TEXT("To"), [](Globals& g) { return copy_of(g.Message.ToText); }},
    {TEXT("CC"), [](Globals& g) { return copy_of(g.Message.CcText); }},
    {TEXT("BCC"), [](Globals& g) { return copy_of(g.Message.BccText); }},
    {TEXT("Subject"),
     [](Globals& g) {
         return new_text(text_value(present(g.Message.Subject, PR_SUBJECT_W), PR_SUBJECT_W));
     }},
    {TEXT("Body"), [](Globals& g) { return streamed(g, body_text); }},
    {TEXT("MIME"), [](Globals& g) { return streamed(g, mime_text); }},
    {TEXT("Date"), [](Globals& g) { return date(g.Message); }},
    // Flags that could not be read have no value to give.
    {TEXT("Flags"),
     [](Globals& g) {
         return new_text(g.Message.Flags ? number(g.Message.Flags, PR_MESSAGE_FLAGS, flags_value)
                                         : ce::WString());
     }},
    {TEXT("AttachmentCount"),
     [](Globals& g) {
         return new_text(g.Message.Loaded
                             ? number(g.Message.HasAttachment, PR_HASATTACH, attachment_value)
                             : ce::WString());
     }},
};

}  // namespace

void LoadOnDemand(Globals& g) {
    if (!g.MessageLoaded) {
        if (const SBinary* entry = g.MessageList.at(g.CurrentIndex))
            g.Message.LoadCurrentMessage(g.Session, *entry);
    }
    g.MessageLoaded = 1;
}

// The message is loaded before the name is looked at, so an unknown name
// loads it too.
ce::UniqueBstr GetFieldValue(Globals& g, ce::WStringView name) {
    LoadOnDemand(g);
    for (const Field& field : kFields)
        if (field.name == name) return field.text(g);
    return new_text(TEXT("Field Not Valid."));
}

}  // namespace quillon
