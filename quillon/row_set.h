// The columns read from the rows of a MAPI table; the rows themselves are
// fetched with ce::for_each_row.
#pragma once

#include "ce/mapi.h"
#include "ce/mapi_rows.h"
#include "ce/wstring.h"

namespace quillon {

// The value in column `index` of a row, or null when the row has no such
// column or the column carries another tag (an error entry, for instance).
const SPropValue* column(const SRow& row, ULONG index, ULONG tag);
// The text of a string column; empty when the column is missing.
ce::WStringView text_column(const SRow& row, ULONG index, ULONG tag);
// The text of a value that carries `tag`, a string tag; empty otherwise.
ce::WStringView text_value(const SPropValue* value, ULONG tag);

inline LPENTRYID entry_id(const SBinary& bytes) {
    return reinterpret_cast<LPENTRYID>(bytes.lpb);
}

}  // namespace quillon
