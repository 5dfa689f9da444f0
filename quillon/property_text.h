// The two texts of a message that are read through a stream at every call:
// the body and the MIME text.
#pragma once

#include "ce/bstr.h"
#include "ce/mapi.h"

namespace quillon {

class MailSession;

// The message's body, up to its first NUL character. Records the result of
// opening the stream in `session`; a failed open gives the empty text.
ce::UniqueBstr body_text(MailSession& session, IMessage& message);
// The message's MIME text, up to its first NUL byte, converted from the
// device's ANSI code page. Records as body_text does.
ce::UniqueBstr mime_text(MailSession& session, IMessage& message);

}  // namespace quillon
