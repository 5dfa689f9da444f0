// The library's process-wide state, created when the library is loaded and
// destroyed when it is unloaded.
#pragma once

#include <cstdint>

#include "current_message.h"
#include "entry_id_list.h"
#include "mail_session.h"

namespace quillon {

// What always holds for the library-wide state, between two exports
// (check() asserts 1, 3, 4 and 5 as far as the state shows them; the
// folder that 2 speaks of is history the list does not keep):
// 1. LoggedIn is 0 or 1. It goes to 1 only in a successful log-on, which
//    also sets Session.StoreOpen, and back to 0 only when the session's
//    Logoff succeeds. While it is 1 the session, the store and the current
//    folder may still be absent (a failed store opening, a failed Logoff);
//    every step checks for them.
// 2. MessageList is a snapshot of the folder that was current at the last
//    QN_GetFirstMessage: only that call fills it, log-off empties it, and
//    choosing another folder leaves it alone. Its entries are copies.
// 3. CurrentIndex is 0 or a position of MessageList (1 <= CurrentIndex <=
//    count), except after log-off, which empties the list and keeps
//    CurrentIndex; so every reader checks the range.
// 4. MessageLoaded is 0 or 1: 1 once loading on demand has run for the
//    cursor's position, whether or not a message opened, so that the next
//    reads do not open it again. Every cursor move onto a message, every
//    change of store or folder and every log-on set it to 0; a move off the
//    list (CurrentIndex 0) leaves it.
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

    // Asserts the invariants above and those of Session and Message; every
    // export runs it where it begins and ends (boundary.h).
    void check() const;
};

// The state while the library is loaded; null before and after.
Globals* globals();

}  // namespace quillon
