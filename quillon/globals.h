// The library's process-wide state, created when the library is loaded and
// destroyed when it is unloaded.
#pragma once

#include <cstdint>

#include "current_message.h"
#include "entry_id_list.h"
#include "mail_session.h"

namespace quillon {

// What always holds for the library-wide state:
// 1. LoggedIn goes to 1 only in a successful log-on and back to 0 only when
//    the session's Logoff succeeds. While it is 1 the session, the store and
//    the current folder may still be absent (a failed store opening, a failed
//    Logoff); every step checks for them.
// 2. MessageList is a snapshot of the folder that was current at the last
//    QN_GetFirstMessage: only that call fills it, log-off empties it, and
//    choosing another folder leaves it alone. Its entries are copies.
// 3. CurrentIndex names a MessageList entry only while 1 <= CurrentIndex <=
//    count; log-off empties the list and keeps CurrentIndex, so every reader
//    checks the range.
// 4. MessageLoaded is the validity flag of CurrentMessage's cache: 1 while it
//    answers for CurrentIndex. Every cursor move onto a message, and every
//    change of store or folder, sets it to 0.
// 5. Session is declared before Message, so Message is destroyed first: at
//    unload CurrentMessage releases what it holds before MailSession does,
//    and both before MAPI shuts down.
struct Globals {
    MailSession Session;
    CurrentMessage Message;
    EntryIdList MessageList;
    int32_t LoggedIn = 0;
    int32_t MessageLoaded = 0;
    int32_t CurrentIndex = 0;
    uint32_t FilterFlags = 0;
};

// The state while the library is loaded; null before and after.
Globals* globals();

}  // namespace quillon
