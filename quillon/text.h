// Text at the library's boundary: arguments read as views, results handed
// out as new BSTRs that the caller owns.
#pragma once

#include "ce/bstr.h"
#include "ce/oleauto.h"
#include "ce/wstring.h"

namespace quillon {

// A text argument; NULL reads as "".
inline ce::WStringView text_in(const WCHAR* text) {
    return text ? ce::WStringView(text) : ce::WStringView();
}

// The empty text: a new BSTR of length 0 (NULL only when memory ran out).
inline BSTR empty_text() {
    return SysAllocString(TEXT(""));
}

// A new BSTR holding `text`; empty when memory ran out.
inline ce::UniqueBstr new_text(ce::WStringView text) {
    return ce::UniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// Hands a result to the caller: the text itself, or the empty text when
// there is none.
inline BSTR hand_out(ce::UniqueBstr text) {
    return text ? text.release() : empty_text();
}

}  // namespace quillon
