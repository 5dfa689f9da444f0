#include "compose.h"

#include <optional>

#include "folders.h"

namespace quillon {

namespace {

// Builds a new message in the folder that the store property `folder_tag`
// names and fills it; submits it when `submit` says so. The folder is the
// operation's own: the current folder stays as it is. Whatever was obtained
// is released when the operation ends, the folder first, then the message;
// a message created but not finished stays as the store keeps it.
HRESULT compose_in(MailSession& s, ULONG folder_tag, const Composition& c, bool submit) {
    ce::ComPtr<IMessage> message;
    ce::ComPtr<IMAPIFolder> folder;
    HRESULT result = s.OpenFolderByTag(folder_tag, folder);
    if (result == S_OK) result = folder->CreateMessage(nullptr, 0, message.put());
    if (result == S_OK) result = s.AddRecipients(*message.get(), c.to, c.cc, c.bcc);
    if (result == S_OK)
        result = s.SetMessageContent(*message.get(), c.subject, c.body, c.attachments);
    if (result == S_OK && submit) result = message->SubmitMessage(0);
    folder.reset();
    message.reset();
    return s.record(result);
}

// A store switch asked for by `store` stays in force whatever follows.
HRESULT send_operation(MailSession& s, const Composition& c) {
    if (!c.store.empty()) {
        const HRESULT switched = s.OpenStoreByName(c.store);
        if (switched != S_OK) return switched;
    }
    return compose_in(s, PR_CE_IPM_DRAFTS_ENTRYID, c, true);
}

// The store is switched before the folder name is looked at. A name outside
// the named folders creates nothing and fails without a step of its own to
// record: LastResult keeps what the switch, if any, left.
HRESULT create_operation(MailSession& s, const Composition& c, ce::WStringView folder) {
    const HRESULT switched = c.store.empty() ? S_OK : s.OpenStoreByName(c.store);
    const std::optional<ULONG> property = folder_property(folder);
    if (!property) return kStepFailed;
    if (switched != S_OK) return switched;
    return compose_in(s, *property, c, false);
}

// Composing needs the store opened at log-on; without it nothing is done and
// LastResult, which no step changed, is kept.
bool can_compose(const Globals& g) {
    return g.LoggedIn && g.Session.StoreOpen;
}

}  // namespace

// MessageLoaded is cleared whatever the outcome, logged on or not; the
// operation never reads it, so clearing it first is the same and holds when
// the operation ends early.
int32_t SendEMail(Globals& g, const Composition& message) {
    g.MessageLoaded = 0;
    if (!can_compose(g)) return 0;
    return send_operation(g.Session, message) == S_OK ? 1 : 0;
}

int32_t CreateMessage(Globals& g, const Composition& message, ce::WStringView folder) {
    g.MessageLoaded = 0;
    if (!can_compose(g)) return 0;
    return create_operation(g.Session, message, folder) == S_OK ? 1 : 0;
}

// No transport stands behind it: nothing is sent, so it reports failure.
int32_t SendSMS(Globals&, ce::WStringView) {
    return 0;
}

}  // namespace quillon
