#include "message_list.h"

#include "row_set.h"

namespace quillon {

namespace {

bool passes(uint32_t filter, const SRow& row) {
    if (filter == kEveryMessage) return true;
    const SPropValue* flags = column(row, 1, PR_MESSAGE_FLAGS);
    return flags && (flags->Value.ul & filter) != 0;
}

}  // namespace

int32_t SetFilterFlags(Globals& g, int32_t flags) {
    g.FilterFlags = static_cast<uint32_t>(flags);
    return flags;
}

int32_t GetFirstMessage(Globals& g) {
    if (!g.LoggedIn) return 0;
    if (g.Session.BuildMessageList(g.MessageList, g.FilterFlags) != S_OK ||
        g.MessageList.count() == 0) {
        g.CurrentIndex = 0;
        return 0;
    }
    g.CurrentIndex = 1;
    g.MessageLoaded = 0;
    return 1;
}

int32_t GetNextMessage(Globals& g) {
    if (!g.LoggedIn) return 0;
    // CurrentIndex may lie past a list that log-off emptied (invariant 3).
    const int64_t next = int64_t{g.CurrentIndex} + 1;
    if (next > g.MessageList.count()) {
        g.CurrentIndex = 0;
        return 0;
    }
    g.CurrentIndex = static_cast<int32_t>(next);
    g.MessageLoaded = 0;
    return g.CurrentIndex;
}

int32_t FindMessage(Globals& g, int32_t position) {
    if (!g.LoggedIn) return 0;
    if (position >= 1 && position <= g.MessageList.count()) {
        g.CurrentIndex = position;
        g.MessageLoaded = 0;
        return 1;
    }
    // A position of 0 or less clears the cached message too; one past the
    // end leaves it.
    if (position <= 0) g.MessageLoaded = 0;
    g.CurrentIndex = 0;
    return 0;
}

// The list is emptied first, whatever follows; rows are read one at a time
// and an accepted message's identifier is copied before its row is freed.
HRESULT MailSession::BuildMessageList(EntryIdList& list, uint32_t filter) {
    list.clear();
    ContentsTable.reset();
    if (!CurrentFolder) return kStepFailed;
    HRESULT result = CurrentFolder->GetContentsTable(0, ContentsTable.put());
    if (result == S_OK) {
        SizedSPropTagArray<2> columns{2, {PR_ENTRYID, PR_MESSAGE_FLAGS}};
        result = ContentsTable->SetColumns(columns.get(), 0);
        if (result == S_OK) result = gather_messages(list, filter);
    }
    ContentsTable.reset();
    return record(result);
}

// Ends at a negative result or an empty row set, with that call's result,
// or at a failed append, with the allocation's; the list keeps what it has.
HRESULT MailSession::gather_messages(EntryIdList& list, uint32_t filter) {
    HRESULT appended = S_OK;
    const HRESULT result = ce::for_each_row(*ContentsTable.get(), [&](const SRow& row) {
        if (!passes(filter, row)) return true;
        const SPropValue* entry = column(row, 0, PR_ENTRYID);
        if (!entry) return true;
        appended = list.append(entry->Value.bin);
        return appended == S_OK;
    });
    return appended != S_OK ? appended : result;
}

}  // namespace quillon
