/*
 * Tests the tables that folders give out: contents tables over messages and hierarchy tables over
 * subfolders. They follow the calls a client makes, which are to open the table, set the columns
 * and fetch rows until a fetch comes back empty. The tests check that the position moves only when
 * it should, that each row has its values in column order, and that a missing property fills its
 * place with an error value. Bad arguments must fail without handing out an object or a row set.
 */
#include "mapi_test_support.h"
#include "store/store_file.h"

namespace mapi_test {
namespace {

using ce::ComPtr;

// Keeps the entry identifiers in creation order and expects the table to give its rows in that
// same order, across fetches of different sizes.
TEST_F(MapiTest, ContentsTableWalksInStoreOrderWithTheColumnsSet) {
    ComPtr<IMAPIFolder> inbox = folder(PR_CE_IPM_INBOX_ENTRYID);
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        ComPtr<IMessage> message =
            new_message(inbox.get(), ce::to_utf16("m" + std::to_string(i)).c_str());
        ids.push_back(entry_id(message.get()));
    }
    ComPtr<IMAPITable> table;
    ASSERT_EQ(inbox->GetContentsTable(0, table.put()), S_OK);
    ULONG count = 0;
    ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 5u);
    SizedSPropTagArray<3> columns{3, {PR_ENTRYID, PR_SENDER_NAME_W, PR_MESSAGE_FLAGS}};
    ASSERT_EQ(table->SetColumns(columns.get(), 0), S_OK);

    // TBL_NOADVANCE gives the next row without moving on.
    RowSet peek;
    ASSERT_EQ(table->QueryRows(1, 0x1, peek.put()), S_OK);
    ASSERT_EQ(peek->cRows, 1u);
    EXPECT_EQ(bytes(peek->aRow[0].lpProps[0]), ids[0]);

    RowSet first;
    // Starts at row 0 again because the peek did not advance, so this fetch holds rows 0 and 1.
    ASSERT_EQ(table->QueryRows(2, 0, first.put()), S_OK);
    ASSERT_EQ(first->cRows, 2u);
    for (ULONG r = 0; r < 2; ++r) {
        const SRow& row = first->aRow[r];
        ASSERT_EQ(row.cValues, 3u);
        EXPECT_EQ(bytes(row.lpProps[0]), ids[r]);
        // A message without the property still gives a value in this column: the tag keeps its
        // identifier but takes the type PT_ERROR, and Value.err holds the reason. The row keeps
        // all three columns.
        EXPECT_EQ(row.lpProps[1].ulPropTag, CHANGE_PROP_TYPE(PR_SENDER_NAME_W, PT_ERROR));
        EXPECT_EQ(row.lpProps[1].Value.err, MAPI_E_NOT_FOUND);
        EXPECT_EQ(row.lpProps[2].Value.l, static_cast<LONG>(MSGFLAG_UNSENT));
    }
    RowSet rest;
    // Asking for more rows than remain isn't an error: of the 100 wanted, the three left come
    // back, so index 2 here is message 4.
    ASSERT_EQ(table->QueryRows(100, 0, rest.put()), S_OK);
    ASSERT_EQ(rest->cRows, 3u);
    EXPECT_EQ(bytes(rest->aRow[2].lpProps[0]), ids[4]);
    RowSet end;
    ASSERT_EQ(table->QueryRows(1, 0, end.put()), S_OK);
    // The end of the table is reported as S_OK with zero rows, not as a failure code.
    EXPECT_EQ(end->cRows, 0u);
}

// Columns set in the middle of a walk give their values from the next row
// on. A table may name more properties than it reads ahead by name, and
// values too large to sit in their property's row.
TEST_F(MapiTest, ContentsTableColumnsMayChangeMidWalkAndBeManyAndLarge) {
    ComPtr<IMAPIFolder> inbox = folder(PR_CE_IPM_INBOX_ENTRYID);
    std::vector<std::string> ids;
    for (const char16_t* subject : {u"s0", u"s1", u"s2"})
        ids.push_back(entry_id(new_message(inbox.get(), subject).get()));
    // 600 letters take 1200 bytes in UTF-16. Only the second message gets this body, so the third
    // row can show that nothing is carried over from it.
    const std::u16string body(600, u'b');
    SPropValue value{PR_BODY_W, 0, {}};
    value.Value.lpszW = const_cast<LPWSTR>(body.c_str());
    ASSERT_EQ(open_message(ids[1])->SetProps(1, &value, nullptr), S_OK);

    ComPtr<IMAPITable> table;
    ASSERT_EQ(inbox->GetContentsTable(0, table.put()), S_OK);
    // Changes the columns and then fetches one row from the same table, so each call both moves
    // the walk on and switches the layout. The row set is returned to the caller, which must keep
    // it for as long as it reads pointers into its values.
    auto next_row = [&](const std::vector<ULONG>& tags) {
        set_columns(table.get(), tags);
        RowSet row;
        EXPECT_EQ(table->QueryRows(1, 0, row.put()), S_OK);
        // The test for a null row set comes first so that a failed fetch is reported here instead
        // of being dereferenced in this check.
        EXPECT_TRUE(row && row->cRows == 1 && row->aRow[0].cValues == tags.size());
        return row;
    };
    RowSet first = next_row({PR_SUBJECT_W});
    EXPECT_EQ(text(first->aRow[0].lpProps[0]), u"s0");

    // Ten stored properties by name, most of them missing, and the entry
    // identifier the store computes.
    const std::vector<ULONG> many{PR_SENDER_NAME_W,  PR_ENTRYID,         PR_BODY_W,
                                  PR_SUBJECT_W,      PR_MESSAGE_FLAGS,   PR_SENDER_EMAIL_ADDRESS_W,
                                  PR_DISPLAY_NAME_W, PR_EMAIL_ADDRESS_W, PR_HASATTACH,
                                  PR_RECIPIENT_TYPE, PR_ADDRTYPE_W};
    RowSet second = next_row(many);
    // Points into second, so it is valid only while that row set lives.
    const SPropValue* values = second->aRow[0].lpProps;
    EXPECT_EQ(bytes(values[1]), ids[1]);
    EXPECT_EQ(text(values[2]), body);
    EXPECT_EQ(text(values[3]), u"s1");
    EXPECT_EQ(values[4].Value.l, static_cast<LONG>(MSGFLAG_UNSENT));
    // These seven columns are missing from the message; columns 1 to 4 are the ones checked above.
    // Together they cover all eleven, so each value must stand at the index of its tag.
    for (size_t i : {0, 5, 6, 7, 8, 9, 10}) {
        EXPECT_EQ(values[i].ulPropTag, CHANGE_PROP_TYPE(many[i], PT_ERROR)) << i;
        EXPECT_EQ(values[i].Value.err, MAPI_E_NOT_FOUND) << i;
    }

    RowSet third = next_row({PR_BODY_W, PR_SUBJECT_W});
    // The body of the row before must not show up here: this message has none, so the column holds
    // an error although the same tag had a value one row earlier.
    EXPECT_EQ(third->aRow[0].lpProps[0].ulPropTag, CHANGE_PROP_TYPE(PR_BODY_W, PT_ERROR));
    EXPECT_EQ(text(third->aRow[0].lpProps[1]), u"s2");
}

TEST_F(MapiTest, TableCallsRefuseBadArguments) {
    ComPtr<IMAPITable> table;
    ASSERT_EQ(folder(PR_CE_IPM_INBOX_ENTRYID)->GetContentsTable(0, table.put()), S_OK);
    // Has room for one tag but a count of 0, which makes a valid pointer to an empty list, unlike
    // the null pointer in the case before it.
    SizedSPropTagArray<1> none{0, {0}};
    struct Case {
        const char* what;
        HRESULT got;
        HRESULT expected;
    };
    RowSet rows;
    const Case cases[] = {
        {"no row count", table->QueryRows(0, 0, rows.put()), MAPI_E_INVALID_PARAMETER},
        {"backwards", table->QueryRows(-1, 0, rows.put()), MAPI_E_NO_SUPPORT},
        {"no row set", table->QueryRows(1, 0, nullptr), MAPI_E_INVALID_PARAMETER},
        {"unknown flags", table->QueryRows(1, 0x100, rows.put()), MAPI_E_UNKNOWN_FLAGS},
        {"no columns", table->SetColumns(nullptr, 0), MAPI_E_INVALID_PARAMETER},
        {"empty columns", table->SetColumns(none.get(), 0), MAPI_E_INVALID_PARAMETER},
        {"row count without count", table->GetRowCount(0, nullptr), MAPI_E_INVALID_PARAMETER},
        {"never offered", table->SortTable(nullptr, 0), MAPI_E_NO_SUPPORT},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    // The calls ran while the array was being initialised, in the order listed and on one table.
    // Those with an output all shared rows, so one check shows that none of them left a row set
    // behind.
    EXPECT_EQ(rows.get(), nullptr);
    ComPtr<IMAPITable> other;
    EXPECT_EQ(folder(PR_CE_IPM_INBOX_ENTRYID)->GetContentsTable(0x4, other.put()),
              MAPI_E_UNKNOWN_FLAGS);
    EXPECT_FALSE(other);
}

// A tree made in the store: the top folder holds A (with A1) and B; a
// hierarchy table lists direct subfolders only, in creation order.
TEST_F(MapiTest, HierarchyTableListsDirectSubfoldersInCreationOrder) {
    {
        // Opens the store file directly, beside the fixture's session, to create folders. This
        // handle is dropped at the end of the block, and the session must then see the new
        // folders.
        auto file = ce::mapi::store::StoreFile::open(store_path());
        int64_t store = file->default_store();
        int64_t top = file->top_folder(store);
        int64_t a = file->create_folder(top, u"A");
        file->create_folder(top, u"B");
        file->create_folder(a, u"A1");
    }
    // Lists the display names under a folder from a fresh hierarchy table, in table order.
    auto names = [&](IMAPIFolder* parent) {
        ComPtr<IMAPITable> table;
        EXPECT_EQ(parent->GetHierarchyTable(0, table.put()), S_OK);
        std::vector<std::u16string> found;
        for (const auto& row : walk(table.get(), {PR_DISPLAY_NAME_W, PR_ENTRYID}, buffers_))
            found.push_back(text(row[0]));
        return found;
    };
    ComPtr<IMAPIFolder> top = folder(PR_IPM_SUBTREE_ENTRYID);
    // The five default folders come first because they were made with the store, then A and B. A1
    // is left out because it lies one level further down.
    std::vector<std::u16string> expected{u"Inbox",         u"Outbox", u"Drafts", u"Sent Items",
                                         u"Deleted Items", u"A",      u"B"};
    EXPECT_EQ(names(top.get()), expected);

    ComPtr<IMAPITable> table;
    ASSERT_EQ(top->GetHierarchyTable(0, table.put()), S_OK);
    auto rows = walk(table.get(), {PR_DISPLAY_NAME_W, PR_ENTRYID}, buffers_);
    // Index 5 is A, after the default folders at 0 to 4. The bytes are copied into a string
    // because OpenEntry takes a non-const pointer.
    std::string a_entry = bytes(rows[5][1]);
    ComPtr<IMAPIFolder> a;
    ASSERT_EQ(store_->OpenEntry(static_cast<ULONG>(a_entry.size()),
                                reinterpret_cast<LPENTRYID>(a_entry.data()), nullptr, MAPI_MODIFY,
                                nullptr, a.put_as<IUnknown>()),
              S_OK);
    EXPECT_EQ(names(a.get()), std::vector<std::u16string>{u"A1"});
    // An empty identifier opens the top folder.
    ComPtr<IMAPIFolder> root;
    ASSERT_EQ(store_->OpenEntry(0, nullptr, nullptr, MAPI_MODIFY, nullptr, root.put_as<IUnknown>()),
              S_OK);
    EXPECT_EQ(entry_id(root.get()), entry_id(top.get()));
}

}  // namespace
}  // namespace mapi_test
