// Helpers of the messaging interface's tests: a fresh store file per test,
// a logged-on session, and short ways to read tables and properties.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ce/com_ptr.h"
#include "ce/internal/u16.h"
#include "ce/mapi.h"
#include "ce/mapi_buffer.h"
#include "ce/mapi_rows.h"
#include "ce/testing/temp_dir.h"

namespace mapi_test {

using RowSet = ce::UniqueRowSet;

inline std::u16string text(const SPropValue& value) {
    return PROP_TYPE(value.ulPropTag) == PT_UNICODE ? std::u16string(value.Value.lpszW)
                                                    : u"<not a string>";
}
inline std::string bytes(const SPropValue& value) {
    return std::string(reinterpret_cast<const char*>(value.Value.bin.lpb), value.Value.bin.cb);
}
inline SBinary binary(std::string& bytes) {
    return SBinary{static_cast<ULONG>(bytes.size()), reinterpret_cast<LPBYTE>(bytes.data())};
}

// Sets a table's columns, expecting success.
void set_columns(IMAPITable* table, const std::vector<ULONG>& columns);

// Reads every row of a table with QueryRows(1), as the mail library does,
// and gives each row's values for `columns`.
std::vector<std::vector<SPropValue>> walk(IMAPITable* table, std::vector<ULONG> columns,
                                          std::vector<ce::MapiBuffer<SPropValue>>& keep);

// The values folder ("NAME.values-UID") of the only store file named
// `store_name` there has been in `dir`; empty while there is none.
std::string values_folder_of(const std::string& dir, const std::string& store_name);

// Whether `bytes` are what the probe (probe/probe.cpp) writes as "data":
// byte i is i % 251.
bool is_probe_data(std::string_view bytes);

// A store file of its own and a session on it.
class MapiTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string store_path() const { return dir_.file("store.db"); }
    // The default store's folder whose entry identifier is the store property `tag`.
    ce::ComPtr<IMAPIFolder> folder(ULONG tag);
    // One property of an object; an error entry when missing.
    SPropValue prop(IMAPIProp* object, ULONG tag);
    std::string entry_id(IMAPIProp* object);
    ce::ComPtr<IMessage> new_message(IMAPIFolder* folder, const char16_t* subject);
    ce::ComPtr<IMessage> open_message(const std::string& entry);
    std::vector<std::u16string> subjects(IMAPIFolder* folder);

    ce::testing::TempDir dir_;
    ce::ComPtr<IMAPISession> session_;
    ce::ComPtr<IMsgStore> store_;
    std::vector<ce::MapiBuffer<SPropValue>> buffers_;
};

}  // namespace mapi_test
