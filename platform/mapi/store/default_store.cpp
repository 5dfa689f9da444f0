/*
 * Builds the default message store and its standard folders in one transaction and links them:
 * each folder's entry identifier is written to a property of the store, so a client can find the
 * Inbox by tag and not by its display name.
 */
#include "store/default_store.h"

namespace ce::mapi::store {

void fill_default_store(StoreFile& file) {
    struct Named {
        const char16_t* name;
        ULONG tag;
    };
    static constexpr Named kFolders[] = {
        {u"Inbox", PR_CE_IPM_INBOX_ENTRYID},
        {u"Outbox", PR_IPM_OUTBOX_ENTRYID},
        {u"Drafts", PR_CE_IPM_DRAFTS_ENTRYID},
        {u"Sent Items", PR_IPM_SENTMAIL_ENTRYID},
        {u"Deleted Items", PR_IPM_WASTEBASKET_ENTRYID},
    };
    StoreFile::Transaction transaction(file);
    int64_t store = file.create_store(u"ActiveSync", true);
    // For a store, the object's id and the id of its store are the same number.
    ObjectKey key{Kind::Store, store, store};
    int64_t top = file.top_folder(store);
    file.set_prop(key, Prop{PR_IPM_SUBTREE_ENTRYID, 0, file.entry_id({Kind::Folder, top, store})});
    for (const Named& folder : kFolders) {
        int64_t id = file.create_folder(top, folder.name);
        file.set_prop(key, Prop{folder.tag, 0, file.entry_id({Kind::Folder, id, store})});
    }
    transaction.commit();
}

}  // namespace ce::mapi::store
