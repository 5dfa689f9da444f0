// The To, CC and BCC texts of the current message, read from its recipient
// table.

#include "ce/wstring.h"
#include "current_message.h"
#include "mail_session.h"
#include "row_set.h"
#include "text.h"

namespace quillon {

namespace {

// The value of `tag` among a row's values, wherever the table put it.
const SPropValue* find_value(const SRow& row, ULONG tag) {
    for (ULONG i = 0; row.lpProps && i < row.cValues; ++i)
        if (row.lpProps[i].ulPropTag == tag) return &row.lpProps[i];
    return nullptr;
}

// Addresses joined by ";", with no separator at either end.
void add_address(ce::WString& text, ce::WStringView address) {
    if (!text.empty()) text += TEXT(';');
    text += address;
}

}  // namespace

// Rows are read one at a time; a recipient without an e-mail address, or of
// another type than To, CC and BCC, adds nothing. A failed fetch keeps the
// addresses gathered before it.
HRESULT CurrentMessage::ReadRecipients() {
    ce::WString to, cc, bcc;
    ce::ComPtr<IMAPITable> table;
    HRESULT result = Message->GetRecipientTable(0, table.put());
    if (result == S_OK) {
        SizedSPropTagArray<4> columns{
            4, {PR_DISPLAY_NAME_W, PR_EMAIL_ADDRESS_W, PR_RECIPIENT_TYPE, PR_ADDRTYPE_W}};
        table->SetColumns(columns.get(), 0);
        result = ce::for_each_row(*table.get(), [&](const SRow& row) {
            const ce::WStringView address =
                text_value(find_value(row, PR_EMAIL_ADDRESS_W), PR_EMAIL_ADDRESS_W);
            const SPropValue* type = find_value(row, PR_RECIPIENT_TYPE);
            if (address.empty() || !type) return true;
            if (type->Value.ul == MAPI_TO) add_address(to, address);
            if (type->Value.ul == MAPI_CC) add_address(cc, address);
            if (type->Value.ul == MAPI_BCC) add_address(bcc, address);
            return true;
        });
    }
    table.reset();
    ToText = new_text(to);
    CcText = new_text(cc);
    BccText = new_text(bcc);
    return Session->record(result);
}

}  // namespace quillon
