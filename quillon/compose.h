// New messages: sent from the Drafts folder, or left in a named folder.
#pragma once

#include <cstdint>

#include "ce/types.h"
#include "ce/wstring.h"
#include "globals.h"

namespace quillon {

// The arguments both composing exports share. Body is NULL for a message
// without a body; every other text is read as "" when NULL.
struct Composition {
    ce::WStringView to, cc, bcc, subject;
    const WCHAR* body;
    ce::WStringView attachments, store;
};

int32_t SendEMail(Globals& g, const Composition& message);
int32_t CreateMessage(Globals& g, const Composition& message, ce::WStringView folder);
int32_t SendSMS(Globals& g, ce::WStringView text);

}  // namespace quillon
