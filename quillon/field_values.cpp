#include "field_values.h"

#include <string>

#include "message_date.h"
#include "property_text.h"
#include "row_set.h"
#include "text.h"

namespace quillon {

namespace {

std::u16string decimal(int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// A cached value of `tag`, or null when none is cached or the message lacks
// the property (GetProps then caches an error entry in its place).
const SPropValue* present(const ce::MapiBuffer<SPropValue>& value, ULONG tag) {
    return value && value->ulPropTag == tag ? value.get() : nullptr;
}

ce::UniqueBstr copy_of(const ce::UniqueBstr& text) {
    return new_text(text ? std::u16string_view(text.get(), text.length()) : std::u16string_view());
}

// A sender field: the cached text unless the user sent the message himself
// or the property is missing or could not be read; then the fallback.
// Before any message was loaded the field is empty.
std::u16string sender(const CurrentMessage& m, const ce::MapiBuffer<SPropValue>& value, ULONG tag,
                      std::u16string_view fallback) {
    if (!m.Loaded) return {};
    const SPropValue* flags = present(m.Flags, PR_MESSAGE_FLAGS);
    const bool from_me = flags && (flags->Value.ul & MSGFLAG_FROMME) != 0;
    if (from_me || !present(value, tag)) return std::u16string(fallback);
    return std::u16string(text_value(value.get(), tag));
}

// A number field: the fallback "0" when the message lacks the property.
std::u16string number(const ce::MapiBuffer<SPropValue>& value, ULONG tag,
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

std::u16string date(const CurrentMessage& m) {
    const SPropValue* time = present(m.DeliveryTime, PR_MESSAGE_DELIVERY_TIME);
    return time ? local_date_time(time->Value.ft) : std::u16string();
}

// Read from the open message at each call; nothing is opened when no
// message is.
ce::UniqueBstr streamed(Globals& g, ce::UniqueBstr (*read)(MailSession&, IMessage&)) {
    CurrentMessage& m = g.Message;
    if (!m.Message || !m.Session) return new_text(u"");
    return read(*m.Session, *m.Message.get());
}

// A field's text, made as a BSTR: most are short texts copied once; the
// streamed ones are built in their BSTR directly.
struct Field {
    std::u16string_view name;
    ce::UniqueBstr (*text)(Globals& g);
};

// Looked up in this order, names compared exactly; the first match decides.
constexpr Field kFields[] = {
    {u"ID", [](Globals& g) { return new_text(decimal(g.CurrentIndex)); }},
    {u"From",
     [](Globals& g) {
         return new_text(
             sender(g.Message, g.Message.SenderAddress, PR_SENDER_EMAIL_ADDRESS_W, u""));
     }},
    {u"FromName",
     [](Globals& g) {
         return new_text(sender(g.Message, g.Message.SenderName, PR_SENDER_NAME_W, u"[no sender]"));
     }},
    {u"To", [](Globals& g) { return copy_of(g.Message.ToText); }},
    {u"CC", [](Globals& g) { return copy_of(g.Message.CcText); }},
    {u"BCC", [](Globals& g) { return copy_of(g.Message.BccText); }},
    {u"Subject",
     [](Globals& g) {
         return new_text(text_value(present(g.Message.Subject, PR_SUBJECT_W), PR_SUBJECT_W));
     }},
    {u"Body", [](Globals& g) { return streamed(g, body_text); }},
    {u"MIME", [](Globals& g) { return streamed(g, mime_text); }},
    {u"Date", [](Globals& g) { return new_text(date(g.Message)); }},
    // Flags that could not be read have no value to give.
    {u"Flags",
     [](Globals& g) {
         return new_text(g.Message.Flags ? number(g.Message.Flags, PR_MESSAGE_FLAGS, flags_value)
                                         : std::u16string());
     }},
    {u"AttachmentCount",
     [](Globals& g) {
         return new_text(g.Message.Loaded
                             ? number(g.Message.HasAttachment, PR_HASATTACH, attachment_value)
                             : std::u16string());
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
ce::UniqueBstr GetFieldValue(Globals& g, std::u16string_view name) {
    LoadOnDemand(g);
    for (const Field& field : kFields)
        if (field.name == name) return field.text(g);
    return new_text(u"Field Not Valid.");
}

}  // namespace quillon
