/*
 * Tag checks guard every read here, because an SPropValue's tag tells which union member is valid.
 */
#include "row_set.h"

namespace quillon {

const SPropValue* column(const SRow& row, ULONG index, ULONG tag) {
    if (!row.lpProps || index >= row.cValues) return nullptr;
    const SPropValue& value = row.lpProps[index];
    return value.ulPropTag == tag ? &value : nullptr;
}

ce::WStringView text_value(const SPropValue* value, ULONG tag) {
    if (!value || value->ulPropTag != tag || !value->Value.lpszW) return {};
    // The view borrows the row's string, so copy it before the row is freed.
    return value->Value.lpszW;
}

ce::WStringView text_column(const SRow& row, ULONG index, ULONG tag) {
    return text_value(column(row, index, tag), tag);
}

}  // namespace quillon
