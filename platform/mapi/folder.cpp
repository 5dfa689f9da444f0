/*
 * Serves one folder of a store file: tables over its contents and subfolders, opening of entries,
 * and creating, copying, moving and deleting messages. The working methods hand their steps to
 * Call::hresult as a lambda under their trace name, or leave the whole call to get_table. The
 * changes run in a Transaction on the StoreFile that the folder shares with the objects it hands
 * out. CopyMessages and DeleteMessages pass the caller's list through own_messages first, so they
 * touch only messages lying in this folder. The methods from SetSearchCriteria on answer
 * MAPI_E_NO_SUPPORT.
 */
#include "folder.h"

#include "message.h"
#include "open_entry.h"
#include "store/owner.h"
#include "table.h"

namespace ce::mapi {

Folder::Folder(std::shared_ptr<store::StoreFile> file, const store::ObjectKey& key)
    : PropObject(std::move(file), key) {}

HRESULT Folder::GetContentsTable(ULONG flags, LPMAPITABLE* table) {
    return get_table("IMAPIFolder::GetContentsTable", flags, table, file_,
                     {store::TableKind::Contents, key_.id, key_.store},
                     {PR_ENTRYID, PR_MESSAGE_FLAGS, PR_SUBJECT_W, PR_MESSAGE_DELIVERY_TIME});
}

HRESULT Folder::GetHierarchyTable(ULONG flags, LPMAPITABLE* table) {
    return get_table("IMAPIFolder::GetHierarchyTable", flags, table, file_,
                     {store::TableKind::Hierarchy, key_.id, key_.store},
                     {PR_DISPLAY_NAME_W, PR_ENTRYID});
}

HRESULT Folder::OpenEntry(ULONG entry_size, LPENTRYID entry, LPCIID iid, ULONG flags,
                          ULONG* object_type, LPUNKNOWN* object) {
    Call call{"IMAPIFolder::OpenEntry", {{"entry_size", entry_size}, {"flags", diag::Hex{flags}}}};
    // Cleared outside the lambda, so the caller finds null here however hresult ends the call.
    if (object) *object = nullptr;
    return call.hresult([&] {
        // Passing key_.store confines the lookup to this folder's store: when it is nonzero, an
        // identifier from another store gives MAPI_E_NOT_FOUND.
        return open_entry(file_, key_.store, entry_size, entry, iid, flags, object_type, object);
    });
}

HRESULT Folder::CreateMessage(LPCIID iid, ULONG flags, LPMESSAGE* message) {
    Call call{"IMAPIFolder::CreateMessage", {{"flags", diag::Hex{flags}}}};
    if (message) *message = nullptr;
    return call.hresult([&] {
        if (!message) return MAPI_E_INVALID_PARAMETER;
        // MAPI_DEFERRED_ERRORS is accepted but changes nothing here; any other bit is refused
        // before the store is touched.
        if (flags & ~MAPI_DEFERRED_ERRORS) return MAPI_E_UNKNOWN_FLAGS;
        int64_t id = 0;
        {
            // The message, its flags and its stamped properties are committed together, so a
            // failure in between never reaches commit. The inner block ends the transaction before
            // the Message object is made, which is why id is declared outside it.
            store::StoreFile::Transaction transaction(*file_);
            id = file_->create_message(key_.id);
            const store::ObjectKey created{store::Kind::Message, id, key_.store};
            file_->set_prop(created, store::Prop{PR_MESSAGE_FLAGS, MSGFLAG_UNSENT, {}});
            store::stamp_new_message(*file_, created);
            transaction.commit();
        }
        void* out = nullptr;
        HRESULT hr =
            hand_out(new Message(file_, {store::Kind::Message, id, key_.store}), iid, &out);
        *message = static_cast<LPMESSAGE>(out);
        return hr;
    });
}

// Decodes each entry, locates it in the store file and keeps its id if it is a message whose
// folder is this one. The order of the list is kept, and an entry listed twice is found twice.
// With five entries, of which two lie here, one has a null pointer, one cannot be decoded and one
// is in another folder, the result holds two ids and skipped is 3.
std::vector<int64_t> Folder::own_messages(const ENTRYLIST& list, size_t& skipped) {
    std::vector<int64_t> found;
    skipped = 0;
    for (ULONG i = 0; i < list.cValues; ++i) {
        const SBinary& entry = list.lpbin[i];
        std::optional<store::EntryId> decoded;
        // A null pointer leaves decoded empty, so the entry counts as skipped instead of failing
        // the whole call.
        if (entry.lpb)
            decoded = store::decode_entry_id({reinterpret_cast<const char*>(entry.lpb), entry.cb});
        std::optional<store::ObjectKey> key = decoded ? file_->locate(*decoded) : std::nullopt;
        // The kind is tested before message_folder is asked, because the id is a message's id only
        // for that kind.
        if (key && key->kind == store::Kind::Message && file_->message_folder(key->id) == key_.id)
            found.push_back(key->id);
        else
            ++skipped;
    }
    return found;
}

HRESULT Folder::CopyMessages(LPENTRYLIST messages, LPCIID iid, LPVOID target, ULONG_PTR ui_param,
                             LPMAPIPROGRESS progress, ULONG flags) {
    Call call{"IMAPIFolder::CopyMessages",
              {{"count", messages ? messages->cValues : 0u},
               {"ui_param", static_cast<uint64_t>(ui_param)},
               {"flags", diag::Hex{flags}}}};
    (void)progress;
    return call.hresult([&] {
        // A null lpbin is accepted when cValues is 0; such a call changes nothing and returns
        // S_OK.
        if (!messages || !target || (messages->cValues && !messages->lpbin))
            return MAPI_E_INVALID_PARAMETER;
        // MESSAGE_DIALOG is let through without effect; only MESSAGE_MOVE is looked at later.
        if (flags & ~(MESSAGE_MOVE | MESSAGE_DIALOG)) return MAPI_E_UNKNOWN_FLAGS;
        // Here iid tells which interface target points to, not which one to return. A null iid is
        // taken as a folder.
        if (iid &&
            !(*iid == IID_IMAPIFolder || *iid == IID_IMAPIContainer || *iid == IID_IMAPIProp))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        // A void pointer must first become the interface pointer it was passed as; the
        // dynamic_cast then gives null for an IMAPIFolder that is not this library's Folder.
        auto* destination = dynamic_cast<Folder*>(static_cast<IMAPIFolder*>(target));
        if (!destination) return MAPI_E_INVALID_PARAMETER;
        // Both folders must share the same StoreFile object, since the transaction and the copy or
        // move calls below go to file_ alone.
        if (destination->file() != file_) return MAPI_E_NO_SUPPORT;
        size_t skipped = 0;
        store::StoreFile::Transaction transaction(*file_);
        // The range expression is evaluated once, so the whole list is filtered, and skipped is
        // final, before the first message moves. The filtering also lies inside the transaction,
        // together with the changes that depend on it.
        for (int64_t id : own_messages(*messages, skipped)) {
            if (flags & MESSAGE_MOVE)
                file_->move_message(id, destination->key().id);
            else
                file_->copy_message(id, destination->key().id);
        }
        transaction.commit();
        // The partial result is a warning, not a failure: with three entries of which one is
        // foreign, two are copied and committed and the caller gets MAPI_W_PARTIAL_COMPLETION.
        return skipped ? MAPI_W_PARTIAL_COMPLETION : S_OK;
    });
}

HRESULT Folder::DeleteMessages(LPENTRYLIST messages, ULONG_PTR ui_param, LPMAPIPROGRESS progress,
                               ULONG flags) {
    Call call{"IMAPIFolder::DeleteMessages",
              {{"count", messages ? messages->cValues : 0u},
               {"ui_param", static_cast<uint64_t>(ui_param)},
               {"flags", diag::Hex{flags}}}};
    (void)progress;
    return call.hresult([&] {
        if (!messages || (messages->cValues && !messages->lpbin)) return MAPI_E_INVALID_PARAMETER;
        if (flags & ~MESSAGE_DIALOG) return MAPI_E_UNKNOWN_FLAGS;
        size_t skipped = 0;
        store::StoreFile::Transaction transaction(*file_);
        // As in CopyMessages, the list is fully filtered before the first deletion, so deleting
        // one message cannot change the verdict on a later entry.
        for (int64_t id : own_messages(*messages, skipped)) file_->delete_message(id);
        transaction.commit();
        return skipped ? MAPI_W_PARTIAL_COMPLETION : S_OK;
    });
}

HRESULT Folder::SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) {
    return unsupported("IMAPIFolder::SetSearchCriteria");
}
// The output parameters are left unwritten, so a caller must look at the result before reading
// them.
HRESULT Folder::GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) {
    return unsupported("IMAPIFolder::GetSearchCriteria");
}
HRESULT Folder::CreateFolder(ULONG, LPWSTR, LPWSTR, LPCIID, ULONG, LPMAPIFOLDER*) {
    return unsupported("IMAPIFolder::CreateFolder");
}
HRESULT Folder::CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPWSTR, ULONG_PTR, LPMAPIPROGRESS,
                           ULONG) {
    return unsupported("IMAPIFolder::CopyFolder");
}
HRESULT Folder::DeleteFolder(ULONG, LPENTRYID, ULONG_PTR, LPMAPIPROGRESS, ULONG) {
    return unsupported("IMAPIFolder::DeleteFolder");
}
HRESULT Folder::SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) {
    return unsupported("IMAPIFolder::SetReadFlags");
}
HRESULT Folder::GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG*) {
    return unsupported("IMAPIFolder::GetMessageStatus");
}
HRESULT Folder::SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) {
    return unsupported("IMAPIFolder::SetMessageStatus");
}
HRESULT Folder::SaveContentsSort(LPSSortOrderSet, ULONG) {
    return unsupported("IMAPIFolder::SaveContentsSort");
}
HRESULT Folder::EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) {
    return unsupported("IMAPIFolder::EmptyFolder");
}

}  // namespace ce::mapi
