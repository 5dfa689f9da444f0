// Logging on and off, choosing the message store, and the text of the last
// error: what the session exports do with the library-wide state.
#pragma once

#include <cstdint>

#include "ce/bstr.h"
#include "ce/wstring.h"
#include "globals.h"

namespace quillon {

int32_t MailLogin(Globals& g);
int32_t MailLogout(Globals& g);
int32_t blnLoggedIn(const Globals& g);
int32_t OpenMessageStore(Globals& g, ce::WStringView name);
ce::UniqueBstr GetStoreName(Globals& g, int32_t index);
ce::UniqueBstr GetMailErrorDescription(Globals& g);

}  // namespace quillon
