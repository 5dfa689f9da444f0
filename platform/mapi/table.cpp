/*
 * Gives out the rows of a store table as MAPI row sets, walking forward only. QueryRows takes its
 * rows from a snapshot read once, from a page read ahead or straight from the store, depending on
 * the table's kind, and then fills in the values of columns_ for each row. Two marks keep the
 * place: cursor_ is the order of the last row given, from which store queries resume, and
 * next_row_ is the index into rows_. SetColumns drops the page but not the place; lock_ guards all
 * of this state.
 */
#include "table.h"

#include <algorithm>
#include <span>

#include "ce/mapi_buffer.h"
#include "ce/mapi_rows.h"
#include "errors.h"
#include "prop_values.h"

namespace ce::mapi {

namespace {

// Rows a contents table reads ahead: a walk one row at a time costs one
// query per page instead of one per row and value.
constexpr size_t kPageRows = 64;

}  // namespace

Table::Table(std::shared_ptr<store::StoreFile> file, const store::TableSource& source,
             std::vector<ULONG> columns)
    : file_(std::move(file)), source_(source), columns_(std::move(columns)) {}

HRESULT get_table(const char* call_name, ULONG flags, LPMAPITABLE* table,
                  const std::shared_ptr<store::StoreFile>& file, const store::TableSource& source,
                  std::initializer_list<ULONG> columns) {
    Call call{call_name, {{"flags", diag::Hex{flags}}}};
    if (table) *table = nullptr;
    return call.hresult([&] {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        if (flags & ~(MAPI_UNICODE | MAPI_DEFERRED_ERRORS)) return MAPI_E_UNKNOWN_FLAGS;
        *table = new Table(file, source, columns);
        return S_OK;
    });
}

HRESULT Table::GetLastError(HRESULT result, ULONG flags, LPMAPIERROR* error) {
    Call call{"IMAPITable::GetLastError", {{"code", diag::Hex{static_cast<uint32_t>(result)}}}};
    return call.hresult([&] { return make_last_error(result, flags, error); });
}

HRESULT Table::SetColumns(LPSPropTagArray columns, ULONG flags) {
    Call call{"IMAPITable::SetColumns",
              {{"count", columns ? columns->cValues : 0u}, {"flags", flags}}};
    return call.hresult([&] {
        // TBL_ASYNC is accepted, but the change is complete when the call returns.
        if (flags & ~(TBL_ASYNC | TBL_BATCH)) return MAPI_E_UNKNOWN_FLAGS;
        // Read into a local first, so that a list read_tags refuses leaves the current columns in
        // place.
        std::vector<ULONG> wanted;
        HRESULT hr = read_tags(columns, wanted);
        if (hr != S_OK) return hr;
        std::lock_guard guard(lock_);
        columns_ = std::move(wanted);
        // The page holds values read for the old columns, so 0 makes the next QueryRows read one
        // again after cursor_. The snapshot of a recipient or attachment table can stay, as it was
        // read without regard to columns.
        page_snapshot_ = 0;
        return S_OK;
    });
}

HRESULT Table::QueryColumns(ULONG flags, LPSPropTagArray* columns) {
    Call call{"IMAPITable::QueryColumns", {{"flags", flags}}};
    if (columns) *columns = nullptr;
    return call.hresult([&] {
        if (!columns) return MAPI_E_INVALID_PARAMETER;
        if (flags) return MAPI_E_UNKNOWN_FLAGS;
        std::lock_guard guard(lock_);
        return hand_out_tags(columns_, columns);
    });
}

HRESULT Table::GetRowCount(ULONG flags, ULONG* count) {
    Call call{"IMAPITable::GetRowCount", {{"flags", flags}}};
    if (count) *count = 0;
    return call.hresult([&] {
        if (!count) return MAPI_E_INVALID_PARAMETER;
        // No lock is needed: file_ and source_ do not change after construction. The count is of
        // the whole source, wherever the cursor stands.
        if (flags) return MAPI_E_UNKNOWN_FLAGS;
        *count = static_cast<ULONG>(file_->row_count(source_));
        return S_OK;
    });
}

HRESULT Table::QueryRows(LONG row_count, ULONG flags, LPSRowSet* rows) {
    Call call{"IMAPITable::QueryRows", {{"rows", row_count}, {"flags", flags}}};
    if (rows) *rows = nullptr;
    return call.hresult([&] {
        HRESULT hr = query_rows(row_count, flags, rows);
        if (hr == S_OK && rows && *rows) call.note({"count", (*rows)->cRows});
        return hr;
    });
}

HRESULT Table::query_rows(LONG row_count, ULONG flags, LPSRowSet* rows) {
    if (!rows || row_count == 0) return MAPI_E_INVALID_PARAMETER;
    // Reading backwards is not offered.
    if (row_count < 0) return MAPI_E_NO_SUPPORT;
    if (flags & ~TBL_NOADVANCE) return MAPI_E_UNKNOWN_FLAGS;
    // From here on row_count is positive, so its casts to size_t keep the value.
    std::lock_guard guard(lock_);
    const bool whole = source_.kind == store::TableKind::Recipients ||
                       source_.kind == store::TableKind::Attachments;
    const bool paged = source_.kind == store::TableKind::Contents;
    // Read once for the table's lifetime; the flag is set after the read, so one that throws is
    // tried again by the next call.
    if (whole && !snapshot_) {
        rows_ = file_->rows_with_props(source_);
        snapshot_ = true;
    }
    // This must come before next_row_ is used below, since a new page sets it back to 0.
    if (paged) refill_page(static_cast<size_t>(row_count));
    // Rows of the snapshot or page after the cursor, with the values read
    // with them; or rows of the store, whose values are read one by one.
    const bool cached = whole || paged;
    // Declared outside the branch because found only points into it.
    store::CachedRows from_store;
    std::span<const std::pair<store::Row, store::PropCache>> found;
    if (cached) {
        // With 5 rows held, next_row_ at 3 and 10 rows asked for, the span covers the last 2. Past
        // the last row it is empty, and the caller gets S_OK with a set of no rows.
        const size_t first = std::min(next_row_, rows_.size());
        found = std::span(rows_).subspan(
            first, std::min(rows_.size() - first, static_cast<size_t>(row_count)));
    } else {
        for (const store::Row& row : file_->rows(source_, cursor_, static_cast<size_t>(row_count)))
            from_store.push_back({row, {}});
        found = from_store;
    }

    HRESULT hr = S_OK;
    MapiBuffer<SRowSet> block = allocate_mapi<SRowSet>(
        static_cast<ULONG>(CbNewSRowSet(static_cast<ULONG>(found.size()))), hr);
    if (!block) return hr;
    // Filled row by row: `cRows` counts the rows whose values the set owns.
    UniqueRowSet set(block.release());
    for (size_t r = 0; r < found.size(); ++r) {
        const store::Row& row = found[r].first;
        // The PropCache beside a row of from_store is only an empty filler, so it is not passed
        // on.
        const store::PropCache* cache = cached ? &found[r].second : nullptr;
        // Each row's values are a block of their own, so that the caller
        // frees them row by row.
        MapiBuffer<SPropValue> values =
            allocate_mapi<SPropValue>(static_cast<ULONG>(columns_.size() * sizeof(SPropValue)), hr);
        if (!values) return hr;
        for (size_t i = 0; i < columns_.size(); ++i) {
            hr = fetch_value(*file_, row.key, columns_[i], values.get(), values.get()[i], cache);
            // Only failures end the call; a warning for one value lets the row go on, and the call
            // still returns S_OK.
            if (FAILED(hr)) return hr;
        }
        // The row is counted only when all its values are there, and nothing after this can fail.
        // On an earlier return the set frees the rows counted so far and `values` the unfinished
        // one.
        SRow& out = set->aRow[set->cRows++];
        out.cValues = static_cast<ULONG>(columns_.size());
        out.lpProps = values.release();
    }
    // The place moves only after every row was filled, so a call that failed can be repeated
    // without losing rows. TBL_NOADVANCE makes the next call start at the same row.
    if (!found.empty() && !(flags & TBL_NOADVANCE)) {
        cursor_ = found.back().first.order;
        next_row_ += found.size();
    }
    *rows = set.release();
    return S_OK;
}

void Table::refill_page(size_t wanted) {
    if (page_snapshot_ != 0 && file_->is_current(page_snapshot_)) {
        // Suppose 64 rows were asked for, next_row_ is 60 and 10 are wanted. If all 64 came, the 4
        // left are too few and a new page is read after cursor_, which brings those 4 again. If
        // only 62 came, the table ended there, and the 2 left are all there is to give.
        const size_t left = rows_.size() - next_row_;
        if (left >= wanted || rows_.size() < page_asked_) return;
    }
    // Rows read ahead are of use only while their snapshot lasts.
    page_asked_ = file_->keeps_snapshots() ? std::max(wanted, kPageRows) : wanted;
    rows_ = file_->rows_with_values(source_, cursor_, page_asked_, columns_, page_snapshot_);
    // The new page begins right after cursor_, so its first row is the next to give.
    next_row_ = 0;
}

// This and the methods below refuse the call and leave the table's state alone.
HRESULT Table::Advise(ULONG, LPMAPIADVISESINK, ULONG_PTR*) {
    return unsupported("IMAPITable::Advise");
}
HRESULT Table::Unadvise(ULONG_PTR) {
    return unsupported("IMAPITable::Unadvise");
}
HRESULT Table::GetStatus(ULONG*, ULONG*) {
    return unsupported("IMAPITable::GetStatus");
}
// As the cursor cannot be moved back, reading the rows from the start again takes a new table.
HRESULT Table::SeekRow(BOOKMARK, LONG, LONG*) {
    return unsupported("IMAPITable::SeekRow");
}
HRESULT Table::SeekRowApprox(ULONG, ULONG) {
    return unsupported("IMAPITable::SeekRowApprox");
}
HRESULT Table::QueryPosition(ULONG*, ULONG*, ULONG*) {
    return unsupported("IMAPITable::QueryPosition");
}
HRESULT Table::FindRow(LPSRestriction, BOOKMARK, ULONG) {
    return unsupported("IMAPITable::FindRow");
}
HRESULT Table::Restrict(LPSRestriction, ULONG) {
    return unsupported("IMAPITable::Restrict");
}
HRESULT Table::CreateBookmark(BOOKMARK*) {
    return unsupported("IMAPITable::CreateBookmark");
}
HRESULT Table::FreeBookmark(BOOKMARK) {
    return unsupported("IMAPITable::FreeBookmark");
}
// Rows keep the order in which the store returns them.
HRESULT Table::SortTable(LPSSortOrderSet, ULONG) {
    return unsupported("IMAPITable::SortTable");
}
HRESULT Table::QuerySortOrder(LPSSortOrderSet*) {
    return unsupported("IMAPITable::QuerySortOrder");
}
HRESULT Table::Abort() {
    return unsupported("IMAPITable::Abort");
}
HRESULT Table::ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) {
    return unsupported("IMAPITable::ExpandRow");
}
HRESULT Table::CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) {
    return unsupported("IMAPITable::CollapseRow");
}
HRESULT Table::WaitForCompletion(ULONG, ULONG, ULONG*) {
    return unsupported("IMAPITable::WaitForCompletion");
}
HRESULT Table::GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) {
    return unsupported("IMAPITable::GetCollapseState");
}
HRESULT Table::SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) {
    return unsupported("IMAPITable::SetCollapseState");
}

}  // namespace ce::mapi
