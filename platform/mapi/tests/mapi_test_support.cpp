/*
 * Gives each MAPI test a logged-on session and an open default store on a file of its own, with
 * helpers that work through them. Property values come back as plain structs whose pointers lead
 * into buffers held elsewhere: `prop` and `subjects` put those buffers in `buffers_`, `walk` in
 * the vector its caller passes. The values can be read only as long as the buffers live, which for
 * `buffers_` is until TearDown.
 */
#include "mapi_test_support.h"

#include <filesystem>

namespace mapi_test {

// Matches names that begin with "store.db.values-" when `store_name` is "store.db", so the store
// file itself is passed over.
std::string values_folder_of(const std::string& dir, const std::string& store_name) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind(store_name + ".values-", 0) == 0)
            found.push_back(entry.path().string());
    EXPECT_LE(found.size(), 1u) << "one values folder a store";
    return found.empty() ? std::string() : found.front();
}

bool is_probe_data(std::string_view bytes) {
    // The pattern runs 0 to 250 and starts again, so byte 251 is 0. The cast makes both sides the
    // same char type, signed or not. Empty input passes, so callers check the length themselves.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != static_cast<char>(i % 251)) return false;
    return true;
}

void set_columns(IMAPITable* table, const std::vector<ULONG>& columns) {
    // Lays out an SPropTagArray by hand, the count first and the tags after it: columns {a, b}
    // become {2, a, b}.
    std::vector<ULONG> tags(columns.size() + 1);
    tags[0] = static_cast<ULONG>(columns.size());
    std::copy(columns.begin(), columns.end(), tags.begin() + 1);
    EXPECT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(tags.data()), 0), S_OK);
}

std::vector<std::vector<SPropValue>> walk(IMAPITable* table, std::vector<ULONG> columns,
                                          std::vector<ce::MapiBuffer<SPropValue>>& keep) {
    set_columns(table, columns);
    std::vector<std::vector<SPropValue>> rows;
    for (;;) {
        LPSRowSet set = nullptr;
        HRESULT hr = table->QueryRows(1, 0, &set);
        EXPECT_EQ(hr, S_OK);
        if (hr != S_OK || !set) break;
        // An empty row set, not an error code, marks the end of the table.
        if (set->cRows == 0) {
            MAPIFreeBuffer(set);
            break;
        }
        EXPECT_EQ(set->cRows, 1u);
        SRow& row = set->aRow[0];
        EXPECT_EQ(row.cValues, columns.size());
        rows.emplace_back(row.lpProps, row.lpProps + row.cValues);
        // The copied values still point into the row's own block, so `keep` takes that block over
        // and only the row set around it is freed next.
        keep.emplace_back(row.lpProps);
        MAPIFreeBuffer(set);
    }
    return rows;
}

void MapiTest::SetUp() {
    setenv("CE_STORE", store_path().c_str(), 1);
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, session_.put()), S_OK);
    ASSERT_EQ(session_->OpenMsgStore(0, 0, nullptr, nullptr, 0, store_.put()), S_OK);
}

void MapiTest::TearDown() {
    // Buffers and interfaces go before MAPIUninitialize, the store before the session it was
    // opened from.
    buffers_.clear();
    store_.reset();
    session_.reset();
    MAPIUninitialize();
    unsetenv("CE_STORE");
}

ce::ComPtr<IMAPIFolder> MapiTest::folder(ULONG tag) {
    std::string entry = bytes(prop(store_.get(), tag));
    ce::ComPtr<IMAPIFolder> opened;
    ULONG type = 0;
    EXPECT_EQ(store_->OpenEntry(static_cast<ULONG>(entry.size()),
                                reinterpret_cast<LPENTRYID>(entry.data()), nullptr, MAPI_MODIFY,
                                &type, opened.put_as<IUnknown>()),
              S_OK);
    EXPECT_EQ(type, MAPI_FOLDER);
    return opened;
}

SPropValue MapiTest::prop(IMAPIProp* object, ULONG tag) {
    SizedSPropTagArray<1> tags{1, {tag}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = object->GetProps(tags.get(), MAPI_UNICODE, &count, &values);
    EXPECT_TRUE(hr == S_OK || hr == MAPI_W_ERRORS_RETURNED) << std::hex << hr;
    // With no array at all, the caller still gets a value of type PT_ERROR that `text` can handle.
    if (!values) return SPropValue{CHANGE_PROP_TYPE(tag, PT_ERROR), 0, {}};
    buffers_.emplace_back(values);
    EXPECT_EQ(count, 1u);
    return values[0];
}

std::string MapiTest::entry_id(IMAPIProp* object) {
    return bytes(prop(object, PR_ENTRYID));
}

ce::ComPtr<IMessage> MapiTest::new_message(IMAPIFolder* folder, const char16_t* subject) {
    ce::ComPtr<IMessage> message;
    EXPECT_EQ(folder->CreateMessage(nullptr, 0, message.put()), S_OK);
    SPropValue value{PR_SUBJECT_W, 0, {}};
    value.Value.lpszW = const_cast<LPWSTR>(subject);
    EXPECT_EQ(message->SetProps(1, &value, nullptr), S_OK);
    return message;
}

ce::ComPtr<IMessage> MapiTest::open_message(const std::string& entry) {
    ce::ComPtr<IMessage> message;
    ULONG type = 0;
    std::string copy = entry;
    HRESULT hr = session_->OpenEntry(static_cast<ULONG>(copy.size()),
                                     reinterpret_cast<LPENTRYID>(copy.data()), nullptr,
                                     MAPI_BEST_ACCESS, &type, message.put_as<IUnknown>());
    // Gives an empty pointer without failing the test, so tests can check that a message is gone.
    if (hr != S_OK) return {};
    EXPECT_EQ(type, MAPI_MESSAGE);
    return message;
}

std::vector<std::u16string> MapiTest::subjects(IMAPIFolder* folder) {
    ce::ComPtr<IMAPITable> table;
    EXPECT_EQ(folder->GetContentsTable(0, table.put()), S_OK);
    std::vector<std::u16string> found;
    if (!table) return found;
    for (const auto& row : walk(table.get(), {PR_SUBJECT_W}, buffers_))
        found.push_back(text(row[0]));
    return found;
}

}  // namespace mapi_test
