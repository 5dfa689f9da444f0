// CurrentMessage: the message at the cursor, opened, with its fields cached.
#pragma once

#include "ce/bstr.h"
#include "ce/com_ptr.h"
#include "ce/mapi.h"
#include "ce/mapi_buffer.h"
#include "ce/wstring.h"

namespace quillon {

class MailSession;

// What always holds for CurrentMessage (check() asserts 1 and 2 as far as
// the state shows them, Globals::check() asserts 3; which message a value
// came from and the order of 4 leave no trace in the state):
// 1. Message holds at most one reference, to the message of the last
//    successful load; it stays open across log-off until the next load or
//    until the library unloads.
// 2. Each cached value is the one-element array GetProps gave for its tag,
//    owned here; all of them and the three recipient texts describe the
//    same message, the last one loaded successfully.
// 3. Session is not owned: it names the library's MailSession, which is
//    created before CurrentMessage and destroyed after it.
// 4. Destruction releases the message first, then the cached values, then
//    the texts, and runs before MailSession releases its objects.
class CurrentMessage {
  public:
    CurrentMessage() = default;
    CurrentMessage(const CurrentMessage&) = delete;
    CurrentMessage& operator=(const CurrentMessage&) = delete;
    virtual ~CurrentMessage();

    // Opens the message of `entry` through the session, replacing the one
    // open before. When the open fails no message is open and the cache
    // still holds the values of the message loaded before.
    void LoadCurrentMessage(MailSession& session, const SBinary& entry);
    // Writes the data of attachment `number` of the open message into the
    // file `file_name` (a safe name) of folder `folder`; any failure ends
    // this one save quietly. Whether the file was made.
    bool SaveAttachment(ULONG number, ce::WStringView folder, ce::WStringView file_name);
    // Asserts invariants 1 and 2: only a load opens a message and fills the
    // cache, and each cached value is one of its tag.
    void check() const;

    MailSession* Session = nullptr;
    // A message has opened since the library was loaded: from then on a
    // field whose property could not be read gives its fallback, and only
    // before it the empty text.
    bool Loaded = false;
    ce::ComPtr<IMessage> Message;
    ce::MapiBuffer<SPropValue> Subject;
    ce::MapiBuffer<SPropValue> DeliveryTime;
    ce::MapiBuffer<SPropValue> Flags;
    ce::MapiBuffer<SPropValue> HasAttachment;
    ce::MapiBuffer<SPropValue> SenderName;
    ce::MapiBuffer<SPropValue> SenderAddress;
    ce::UniqueBstr ToText;
    ce::UniqueBstr CcText;
    ce::UniqueBstr BccText;

  private:
    // Reads one property of the open message into `value`.
    HRESULT read_property(ULONG tag, ce::MapiBuffer<SPropValue>& value);
    // The e-mail addresses of the recipient table into the three texts.
    HRESULT ReadRecipients();
    // Frees every cached value and the three texts.
    void DropCache();
};

}  // namespace quillon
