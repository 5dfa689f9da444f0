// IMAPITable. Tables of stores, subfolders and messages are cursors over the
// store: each QueryRows reads the rows after the last one given, by an
// indexed query, so walking a table of any size one row at a time costs the
// same per row, and rows added or removed meanwhile show or vanish as the
// walk reaches them. A contents table reads a page of rows ahead, with the
// values of its columns, and gives rows from it while the store's snapshot
// it was read in is current: what a read of those rows would give then.
// The recipients and attachments of a message, few, are read whole with
// their properties at the first QueryRows (a snapshot).
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "object.h"
#include "store/store_file.h"

namespace ce::mapi {

class Table final : public ComObject<IMAPITable> {
  public:
    // `columns` are the columns until SetColumns changes them.
    Table(std::shared_ptr<store::StoreFile> file, const store::TableSource& source,
          std::vector<ULONG> columns);

    HRESULT STDMETHODCALLTYPE GetLastError(HRESULT result, ULONG flags,
                                           LPMAPIERROR* error) override;
    HRESULT STDMETHODCALLTYPE SetColumns(LPSPropTagArray columns, ULONG flags) override;
    HRESULT STDMETHODCALLTYPE QueryColumns(ULONG flags, LPSPropTagArray* columns) override;
    HRESULT STDMETHODCALLTYPE GetRowCount(ULONG flags, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE QueryRows(LONG row_count, ULONG flags, LPSRowSet* rows) override;

    HRESULT STDMETHODCALLTYPE Advise(ULONG, LPMAPIADVISESINK, ULONG_PTR*) override;
    HRESULT STDMETHODCALLTYPE Unadvise(ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE GetStatus(ULONG*, ULONG*) override;
    HRESULT STDMETHODCALLTYPE SeekRow(BOOKMARK, LONG, LONG*) override;
    HRESULT STDMETHODCALLTYPE SeekRowApprox(ULONG, ULONG) override;
    HRESULT STDMETHODCALLTYPE QueryPosition(ULONG*, ULONG*, ULONG*) override;
    HRESULT STDMETHODCALLTYPE FindRow(LPSRestriction, BOOKMARK, ULONG) override;
    HRESULT STDMETHODCALLTYPE Restrict(LPSRestriction, ULONG) override;
    HRESULT STDMETHODCALLTYPE CreateBookmark(BOOKMARK*) override;
    HRESULT STDMETHODCALLTYPE FreeBookmark(BOOKMARK) override;
    HRESULT STDMETHODCALLTYPE SortTable(LPSSortOrderSet, ULONG) override;
    HRESULT STDMETHODCALLTYPE QuerySortOrder(LPSSortOrderSet*) override;
    HRESULT STDMETHODCALLTYPE Abort() override;
    HRESULT STDMETHODCALLTYPE ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) override;
    HRESULT STDMETHODCALLTYPE CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) override;
    HRESULT STDMETHODCALLTYPE WaitForCompletion(ULONG, ULONG, ULONG*) override;
    HRESULT STDMETHODCALLTYPE GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) override;
    HRESULT STDMETHODCALLTYPE SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) override;

  private:
    HRESULT query_rows(LONG row_count, ULONG flags, LPSRowSet* rows);
    // Reads the page after the cursor again unless the one held is current
    // and has `wanted` rows left or reached the table's end.
    void refill_page(size_t wanted);

    std::mutex lock_;
    std::shared_ptr<store::StoreFile> file_;
    store::TableSource source_;
    std::vector<ULONG> columns_;
    int64_t cursor_ = store::kBeforeFirstRow;
    bool snapshot_ = false;
    // The snapshot of a recipient or attachment table, or a contents
    // table's page: rows after the cursor from `next_row_` on.
    store::CachedRows rows_;
    size_t next_row_ = 0;
    // The page's snapshot number (0: no page) and how many rows it asked for.
    uint64_t page_snapshot_ = 0;
    size_t page_asked_ = 0;
};

// The table getters of folders and messages (GetContentsTable,
// GetAttachmentTable ...), traced as `call_name`: the flags they take, and a
// new table over `source` with its first columns handed out.
HRESULT get_table(const char* call_name, ULONG flags, LPMAPITABLE* table,
                  const std::shared_ptr<store::StoreFile>& file, const store::TableSource& source,
                  std::initializer_list<ULONG> columns);

}  // namespace ce::mapi
