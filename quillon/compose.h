// New messages: sent from the Drafts folder, or left in a named folder.
#pragma once

#include <cstdint>
#include <string_view>

#include "ce/types.h"
#include "globals.h"

namespace quillon {

// The arguments both composing exports share. Body is NULL for a message
// without a body; every other text is read as "" when NULL.
struct Composition {
    std::u16string_view to, cc, bcc, subject;
    const WCHAR* body;
    std::u16string_view attachments, store;
};

int32_t SendEMail(Globals& g, const Composition& message);
int32_t CreateMessage(Globals& g, const Composition& message, std::u16string_view folder);
int32_t SendSMS(Globals& g, std::u16string_view text);

}  // namespace quillon
