// IMAPIFolder: a folder of a message store, its subfolders and messages.
#pragma once

#include "prop_object.h"

namespace ce::mapi {

class Folder final : public PropObject<IMAPIFolder> {
  public:
    Folder(std::shared_ptr<store::StoreFile> file, const store::ObjectKey& key);

    HRESULT STDMETHODCALLTYPE GetContentsTable(ULONG flags, LPMAPITABLE* table) override;
    HRESULT STDMETHODCALLTYPE GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override;
    HRESULT STDMETHODCALLTYPE OpenEntry(ULONG entry_size, LPENTRYID entry, LPCIID iid, ULONG flags,
                                        ULONG* object_type, LPUNKNOWN* object) override;
    // A new message, last in the folder, marked MSGFLAG_UNSENT; it is kept as
    // it is, no SaveChanges needed.
    HRESULT STDMETHODCALLTYPE CreateMessage(LPCIID iid, ULONG flags, LPMESSAGE* message) override;
    // Copies or (MESSAGE_MOVE) moves messages of this folder to the end of
    // another folder of the same store file. A moved message keeps its entry
    // identifier. Messages that are not in this folder are skipped and the
    // result is MAPI_W_PARTIAL_COMPLETION.
    HRESULT STDMETHODCALLTYPE CopyMessages(LPENTRYLIST messages, LPCIID iid, LPVOID target,
                                           ULONG_PTR ui_param, LPMAPIPROGRESS progress,
                                           ULONG flags) override;
    // Deletes messages of this folder for good, with the same rule.
    HRESULT STDMETHODCALLTYPE DeleteMessages(LPENTRYLIST messages, ULONG_PTR ui_param,
                                             LPMAPIPROGRESS progress, ULONG flags) override;

    HRESULT STDMETHODCALLTYPE SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override;
    HRESULT STDMETHODCALLTYPE GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*,
                                                ULONG*) override;
    HRESULT STDMETHODCALLTYPE CreateFolder(ULONG, LPWSTR, LPWSTR, LPCIID, ULONG,
                                           LPMAPIFOLDER*) override;
    HRESULT STDMETHODCALLTYPE CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPWSTR, ULONG_PTR,
                                         LPMAPIPROGRESS, ULONG) override;
    HRESULT STDMETHODCALLTYPE DeleteFolder(ULONG, LPENTRYID, ULONG_PTR, LPMAPIPROGRESS,
                                           ULONG) override;
    HRESULT STDMETHODCALLTYPE SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override;
    HRESULT STDMETHODCALLTYPE GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG*) override;
    HRESULT STDMETHODCALLTYPE SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override;
    HRESULT STDMETHODCALLTYPE SaveContentsSort(LPSSortOrderSet, ULONG) override;
    HRESULT STDMETHODCALLTYPE EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override;

  private:
    // The messages of `list` that lie in this folder; `skipped` counts the
    // others.
    std::vector<int64_t> own_messages(const ENTRYLIST& list, size_t& skipped);
};

}  // namespace ce::mapi
