/*
 * Serves one message: its attachment and recipient tables, opening and creating attachments,
 * replacing or adding recipients, and submitting. Arguments and flags are checked before the store
 * file is used. CreateAttach and ModifyRecipients then confirm, inside their transaction, that the
 * message still exists, since the object can outlive the stored message. Attachments are handed
 * out as Attach objects that share this message's StoreFile and store id.
 */
#include "message.h"

#include "attach.h"
#include "open_entry.h"
#include "table.h"

namespace ce::mapi {

Message::Message(std::shared_ptr<store::StoreFile> file, const store::ObjectKey& key)
    : PropObject(std::move(file), key) {}

HRESULT Message::GetAttachmentTable(ULONG flags, LPMAPITABLE* table) {
    return get_table("IMessage::GetAttachmentTable", flags, table, file_,
                     {store::TableKind::Attachments, key_.id, key_.store},
                     {PR_ATTACH_NUM, PR_ATTACH_FILENAME_W, PR_ATTACH_SIZE, PR_ATTACH_METHOD});
}

HRESULT Message::OpenAttach(ULONG number, LPCIID iid, ULONG flags, LPATTACH* attach) {
    Call call{"IMessage::OpenAttach", {{"number", number}, {"flags", diag::Hex{flags}}}};
    if (attach) *attach = nullptr;
    return call.hresult([&] {
        if (!attach) return MAPI_E_INVALID_PARAMETER;
        // These flags are accepted but not passed to Attach, so asking for MAPI_MODIFY opens the
        // same object as asking for nothing.
        if (flags & ~(MAPI_MODIFY | MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS))
            return MAPI_E_UNKNOWN_FLAGS;
        // The caller's number is turned into the attachment's id in the store file; an id of 0
        // means this message has no such attachment.
        int64_t id = file_->find_attachment(key_.id, number);
        if (!id) return MAPI_E_NOT_FOUND;
        void* out = nullptr;
        HRESULT hr =
            hand_out(new Attach(file_, {store::Kind::Attachment, id, key_.store}), iid, &out);
        *attach = static_cast<LPATTACH>(out);
        return hr;
    });
}

HRESULT Message::CreateAttach(LPCIID iid, ULONG flags, ULONG* number, LPATTACH* attach) {
    Call call{"IMessage::CreateAttach", {{"flags", diag::Hex{flags}}}};
    if (attach) *attach = nullptr;
    return call.hresult([&] {
        if (!attach) return MAPI_E_INVALID_PARAMETER;
        if (flags & ~MAPI_DEFERRED_ERRORS) return MAPI_E_UNKNOWN_FLAGS;
        int64_t id = 0;
        {
            store::StoreFile::Transaction transaction(*file_);
            // Returning here leaves the transaction uncommitted, so no attachment is added to a
            // message that is gone.
            if (!file_->exists(key_)) return MAPI_E_OBJECT_DELETED;
            id = file_->add_attachment(key_.id);
            // Marked in the same transaction as the new attachment, so the message's flag and its
            // attachments are committed together.
            file_->mark_has_attachment(key_.id);
            transaction.commit();
        }
        // The number is optional for the caller and is asked for only after the commit; on an
        // earlier failure it is left unwritten.
        if (number) *number = static_cast<ULONG>(file_->attachment_number(id));
        void* out = nullptr;
        HRESULT hr =
            hand_out(new Attach(file_, {store::Kind::Attachment, id, key_.store}), iid, &out);
        *attach = static_cast<LPATTACH>(out);
        return hr;
    });
}

HRESULT Message::GetRecipientTable(ULONG flags, LPMAPITABLE* table) {
    return get_table("IMessage::GetRecipientTable", flags, table, file_,
                     {store::TableKind::Recipients, key_.id, key_.store},
                     {PR_DISPLAY_NAME_W, PR_EMAIL_ADDRESS_W, PR_RECIPIENT_TYPE, PR_ADDRTYPE_W});
}

HRESULT Message::ModifyRecipients(ULONG flags, LPADRLIST changes) {
    Call call{"IMessage::ModifyRecipients",
              {{"flags", diag::Hex{flags}}, {"count", changes ? changes->cEntries : 0u}}};
    return call.hresult([&] {
        if (!changes) return MAPI_E_INVALID_PARAMETER;
        // Tested before the unknown flags, so these two known but unoffered modes give
        // MAPI_E_NO_SUPPORT and not MAPI_E_UNKNOWN_FLAGS.
        if (flags & (MODRECIP_MODIFY | MODRECIP_REMOVE)) return MAPI_E_NO_SUPPORT;
        if (flags & ~MODRECIP_ADD) return MAPI_E_UNKNOWN_FLAGS;
        // Every entry is read before anything is written.
        std::vector<std::vector<store::Prop>> recipients;
        for (ULONG i = 0; i < changes->cEntries; ++i) {
            const ADRENTRY& entry = changes->aEntries[i];
            if (entry.cValues && !entry.rgPropVals) return MAPI_E_INVALID_PARAMETER;
            // Added before its values are looked at, so an entry with no usable values still
            // becomes a recipient, with no properties.
            std::vector<store::Prop>& props = recipients.emplace_back();
            for (ULONG j = 0; j < entry.cValues; ++j) {
                ULONG type = PROP_TYPE(entry.rgPropVals[j].ulPropTag);
                // Error and null types carry no value to store, and computed properties are not
                // taken from the caller; both are passed over silently.
                if (type == PT_ERROR || type == PT_NULL ||
                    store::is_computed(store::Kind::Recipient, entry.rgPropVals[j].ulPropTag))
                    continue;
                HRESULT hr = to_store_value(entry.rgPropVals[j], props.emplace_back());
                // One value that cannot be converted rejects the whole call; the recipients stored
                // so far stay as they were.
                if (hr != S_OK) return hr;
            }
        }
        store::StoreFile::Transaction transaction(*file_);
        if (!file_->exists(key_)) return MAPI_E_OBJECT_DELETED;
        // With three recipients stored and two entries given, flags 0 leaves two and MODRECIP_ADD
        // leaves five. Flags 0 with an empty list removes them all. Clearing and adding share one
        // transaction, so the emptied list is not committed alone.
        if (!(flags & MODRECIP_ADD)) file_->clear_recipients(key_.id);
        file_->add_recipients(key_.id, std::move(recipients));
        transaction.commit();
        return S_OK;
    });
}

HRESULT Message::SubmitMessage(ULONG flags) {
    Call call{"IMessage::SubmitMessage", {{"flags", diag::Hex{flags}}}};
    return call.hresult([&] {
        if (flags & ~FORCE_SUBMIT) return MAPI_E_UNKNOWN_FLAGS;
        // FORCE_SUBMIT is accepted but not passed on, so it makes no difference to the submission.
        file_->submit_message(key_.id, key_.store);
        return S_OK;
    });
}

HRESULT Message::DeleteAttach(ULONG, ULONG_PTR, LPMAPIPROGRESS, ULONG) {
    return unsupported("IMessage::DeleteAttach");
}
HRESULT Message::SetReadFlag(ULONG) {
    return unsupported("IMessage::SetReadFlag");
}

}  // namespace ce::mapi
