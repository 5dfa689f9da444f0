// Rows fetched from a MAPI table, and the columns read from them.
#pragma once

#include <string_view>

#include "ce/mapi.h"

namespace quillon {

// Frees each row's property values, then the row set itself; NULL is harmless.
void FreeRowSet(LPSRowSet rows);

// The row set of one QueryRows call, released with FreeRowSet.
class RowSet {
  public:
    RowSet() = default;
    RowSet(const RowSet&) = delete;
    RowSet& operator=(const RowSet&) = delete;
    ~RowSet() { FreeRowSet(rows_); }

    // For QueryRows' out-parameter: frees what is held first.
    LPSRowSet* put();
    // The first row, or null when the set holds none.
    const SRow* first_row() const { return rows_ && rows_->cRows > 0 ? &rows_->aRow[0] : nullptr; }

  private:
    LPSRowSet rows_ = nullptr;
};

// The value in column `index` of a row, or null when the row has no such
// column or the column carries another tag (an error entry, for instance).
const SPropValue* column(const SRow& row, ULONG index, ULONG tag);
// The text of a string column; empty when the column is missing.
std::u16string_view text_column(const SRow& row, ULONG index, ULONG tag);
// The text of a value that carries `tag`, a string tag; empty otherwise.
std::u16string_view text_value(const SPropValue* value, ULONG tag);

inline LPENTRYID entry_id(const SBinary& bytes) {
    return reinterpret_cast<LPENTRYID>(bytes.lpb);
}

}  // namespace quillon
