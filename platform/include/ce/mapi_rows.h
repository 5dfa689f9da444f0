// Row sets of IMAPITable::QueryRows: their owner, and the walk of a table one
// row at a time.
#pragma once

#include "ce/mapi.h"
#include "ce/unique_resource.h"

namespace ce {

// Frees each row's property values, then the row set itself; NULL is
// harmless.
inline void FreeRowSet(LPSRowSet rows) noexcept {
    if (!rows) return;
    for (ULONG i = 0; i < rows->cRows; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
    MAPIFreeBuffer(rows);
}

struct RowSetTraits {
    static LPSRowSet empty() noexcept { return nullptr; }
    static void release(LPSRowSet rows) noexcept { FreeRowSet(rows); }
};
using UniqueRowSet = UniqueResource<RowSetTraits>;

// Fetches the rows of `table` one at a time with QueryRows(1, 0) and hands
// each to `visit` (a callable taking `const SRow&` and returning whether to
// go on). Each row set is freed before the next fetch. Returns the result of
// the last QueryRows: the failing one, the one that gave no row, or the one
// whose row `visit` stopped at.
template <class Visit>
HRESULT for_each_row(IMAPITable& table, Visit&& visit) {
    for (;;) {
        UniqueRowSet rows;
        const HRESULT result = table.QueryRows(1, 0, rows.put());
        if (FAILED(result) || !rows || rows->cRows == 0) return result;
        if (!visit(static_cast<const SRow&>(rows->aRow[0]))) return result;
    }
}

}  // namespace ce
