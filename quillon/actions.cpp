#include "actions.h"

#include "field_values.h"
#include "folders.h"

namespace quillon {

namespace {

// The folder's read flag changes only through the message's own flags
// property: SetProps alone, no SaveChanges.
void write_read_flag(CurrentMessage& m, bool read) {
    SPropValue& flags = *m.Flags.get();
    flags.Value.ul = read ? flags.Value.ul | MSGFLAG_READ : flags.Value.ul & ~MSGFLAG_READ;
    m.Message->SetProps(1, &flags, nullptr);
}

// Copies or moves the listed message at `position` out of the current
// folder into a named folder. Fails without a call into the message store
// for a position outside the list, without a current folder, and for a name
// outside the named folders.
int32_t copy_message(Globals& g, int32_t position, ce::WStringView folder, ULONG flags) {
    MailSession& s = g.Session;
    const SBinary* entry = g.MessageList.at(position);
    if (!entry || !s.CurrentFolder) return 0;
    const std::optional<ULONG> property = folder_property(folder);
    if (!property) return 0;
    ce::ComPtr<IMAPIFolder> destination;
    if (s.OpenFolderByTag(*property, destination) != S_OK || !destination) return 0;
    SBinary id = *entry;
    ENTRYLIST messages{1, &id};
    const HRESULT result =
        s.CurrentFolder->CopyMessages(&messages, nullptr, destination.get(), 0, nullptr, flags);
    destination.reset();
    return s.record(result) == S_OK ? 1 : 0;
}

}  // namespace

// The flags are read again before they change, into the cache, so that a
// following "Flags" read gives the new value. When they cannot be read
// nothing is written and the mark is reported as failed.
int32_t SetReadFlag(Globals& g, int32_t read) {
    if (!g.LoggedIn) return 0;
    LoadOnDemand(g);
    CurrentMessage& m = g.Message;
    if (!m.Message) return 0;
    SizedSPropTagArray<1> tags{1, {PR_MESSAGE_FLAGS}};
    ULONG count = 0;
    m.Flags.reset();
    m.Message->GetProps(tags.get(), MAPI_UNICODE, &count, m.Flags.put());
    if (count < 1) m.Flags.reset();
    if (!m.Flags || m.Flags->ulPropTag != PR_MESSAGE_FLAGS) return 0;
    write_read_flag(m, read != 0);
    return 1;
}

int32_t DeleteMessage(Globals& g, int32_t position) {
    MailSession& s = g.Session;
    const SBinary* entry = g.MessageList.at(position);
    if (!entry || !s.CurrentFolder) return 0;
    SBinary id = *entry;
    ENTRYLIST messages{1, &id};
    return s.record(s.CurrentFolder->DeleteMessages(&messages, 0, nullptr, 0)) == S_OK ? 1 : 0;
}

int32_t CopyMessage(Globals& g, int32_t position, ce::WStringView folder) {
    return copy_message(g, position, folder, 0);
}

int32_t MoveMessage(Globals& g, int32_t position, ce::WStringView folder) {
    return copy_message(g, position, folder, MESSAGE_MOVE);
}

}  // namespace quillon
