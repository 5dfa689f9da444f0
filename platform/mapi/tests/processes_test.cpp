#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <limits>
#include <thread>

#include "ce/testing/process.h"
#include "mapi_test_support.h"

namespace mapi_test {
namespace {

using ce::ComPtr;
using ce::testing::run;

ce::testing::RunResult probe(const std::string& store, std::vector<std::string> args) {
    args.insert(args.begin(), CEMAPI_PROBE);
    ce::testing::RunOptions options;
    options.env["CE_STORE"] = store;
    options.env["CE_FAULTS"] = std::nullopt;
    options.env["CE_TRACE"] = std::nullopt;
    return run(args, options);
}

TEST_F(MapiTest, AnotherProcessSeesWhatThisOneWroteAndTheOtherWay) {
    ComPtr<IMAPIFolder> drafts = folder(PR_CE_IPM_DRAFTS_ENTRYID);
    new_message(drafts.get(), u"from the test");
    auto listed = probe(store_path(), {"subjects"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "from the test\n");
    auto added = probe(store_path(), {"add", "2"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(subjects(drafts.get()),
              (std::vector<std::u16string>{u"from the test", u"probe 0", u"probe 1"}));
}

// A large value that another process kept in a file of its own reads back
// here; the file of one deleted here goes at the other's next change.
TEST_F(MapiTest, AnotherProcessReadsAndRemovesTheFilesOfLargeValues) {
    constexpr long kSize = 1'500'000;
    auto written = probe(store_path(), {"data", std::to_string(kSize)});
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string values = values_folder_of(dir_.path(), "store.db");
    ASSERT_FALSE(values.empty());
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(values), {}), 1);

    ComPtr<IMAPIFolder> drafts = folder(PR_CE_IPM_DRAFTS_ENTRYID);
    ComPtr<IMAPITable> table;
    ASSERT_EQ(drafts->GetContentsTable(0, table.put()), S_OK);
    std::vector<ce::MapiBuffer<SPropValue>> keep;
    const auto rows = walk(table.get(), {PR_ENTRYID}, keep);
    ASSERT_EQ(rows.size(), 1u);
    std::string entry = bytes(rows[0][0]);
    ComPtr<IMessage> message = open_message(entry);
    ComPtr<IStream> stream;
    ASSERT_EQ(
        message->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, stream.put_as<IUnknown>()),
        S_OK);
    std::string read(kSize + 1, '\0');
    ULONG got = 0;
    ASSERT_EQ(stream->Read(read.data(), kSize + 1, &got), S_OK);
    ASSERT_EQ(got, static_cast<ULONG>(kSize));
    read.resize(got);
    EXPECT_TRUE(is_probe_data(read));
    stream.reset();
    message.reset();

    ENTRYLIST list{1, nullptr};
    SBinary id = binary(entry);
    list.lpbin = &id;
    ASSERT_EQ(drafts->DeleteMessages(&list, 0, nullptr, 0), S_OK);
    auto changed = probe(store_path(), {"add", "1"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(values), {}), 0);
}

// A contents table walked one row at a time reads rows ahead; whatever this
// process or another changes meanwhile shows as the walk reaches it.
TEST_F(MapiTest, AContentsTableWalkShowsChangesMadeWhileItGoes) {
    ComPtr<IMAPIFolder> drafts = folder(PR_CE_IPM_DRAFTS_ENTRYID);
    constexpr int kMessages = 100;  // more than one read ahead
    std::vector<ComPtr<IMessage>> messages;
    for (int i = 0; i < kMessages; ++i)
        messages.push_back(
            new_message(drafts.get(), ce::to_utf16("m" + std::to_string(i)).c_str()));
    ComPtr<IMAPITable> table;
    ASSERT_EQ(drafts->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray<1> columns{1, {PR_SUBJECT_W}};
    ASSERT_EQ(table->SetColumns(columns.get(), 0), S_OK);
    auto next_subject = [&]() -> std::u16string {
        RowSet row;
        EXPECT_EQ(table->QueryRows(1, 0, row.put()), S_OK);
        return row && row->cRows == 1 ? text(row->aRow[0].lpProps[0]) : u"<end>";
    };
    auto rename = [&](int i, const char16_t* subject) {
        SPropValue value{PR_SUBJECT_W, 0, {}};
        value.Value.lpszW = const_cast<LPWSTR>(subject);
        EXPECT_EQ(messages[i]->SetProps(1, &value, nullptr), S_OK);
    };

    EXPECT_EQ(next_subject(), u"m0");
    rename(1, u"renamed 1");
    rename(80, u"renamed 80");
    EXPECT_EQ(next_subject(), u"renamed 1");
    EXPECT_EQ(next_subject(), u"m2");
    auto added = probe(store_path(), {"add", "1"});
    ASSERT_EQ(added.status, 0) << added.err;
    new_message(drafts.get(), u"last");

    std::vector<std::u16string> expected;
    for (int i = 3; i < kMessages; ++i)
        expected.push_back(i == 80 ? u"renamed 80" : ce::to_utf16("m" + std::to_string(i)));
    expected.insert(expected.end(), {u"probe 0", u"last"});
    std::vector<std::u16string> rest;
    for (std::u16string subject = next_subject(); subject != u"<end>"; subject = next_subject())
        rest.push_back(subject);
    EXPECT_EQ(rest, expected);
}

// Messages opened one after another have their properties and recipients
// read ahead; whatever this process or another changes meanwhile shows as
// each is opened.
TEST_F(MapiTest, MessagesOpenedOneAfterAnotherShowChangesMadeMeanwhile) {
    ComPtr<IMAPIFolder> drafts = folder(PR_CE_IPM_DRAFTS_ENTRYID);
    constexpr int kMessages = 80;  // more than two reads ahead
    auto add_recipient = [](IMessage* message, const std::u16string& address) {
        SPropValue values[2] = {{PR_RECIPIENT_TYPE, 0, {}}, {PR_EMAIL_ADDRESS_W, 0, {}}};
        values[0].Value.l = MAPI_TO;
        values[1].Value.lpszW = const_cast<LPWSTR>(address.c_str());
        ADRLIST list{1, {{0, 2, values}}};
        EXPECT_EQ(message->ModifyRecipients(MODRECIP_ADD, &list), S_OK);
    };
    std::vector<std::string> entries;
    for (int i = 0; i < kMessages; ++i) {
        const std::u16string name = ce::to_utf16("m" + std::to_string(i));
        ComPtr<IMessage> message = new_message(drafts.get(), name.c_str());
        add_recipient(message.get(), name + u"@example.org");
        entries.push_back(entry_id(message.get()));
    }
    // "subject: address address ..."
    auto seen = [&](int i) {
        ComPtr<IMessage> message = open_message(entries[i]);
        if (!message) return std::u16string(u"<gone>");
        std::u16string shown = text(prop(message.get(), PR_SUBJECT_W)) + u":";
        ComPtr<IMAPITable> table;
        EXPECT_EQ(message->GetRecipientTable(0, table.put()), S_OK);
        std::vector<ce::MapiBuffer<SPropValue>> keep;
        for (const auto& row : walk(table.get(), {PR_EMAIL_ADDRESS_W}, keep))
            shown += u" " + text(row[0]);
        return shown;
    };
    auto as_stored = [](int i) {
        const std::u16string name = ce::to_utf16("m" + std::to_string(i));
        return name + u": " + name + u"@example.org";
    };

    EXPECT_EQ(seen(0), as_stored(0));
    EXPECT_EQ(seen(1), as_stored(1));
    {
        ComPtr<IMessage> here = open_message(entries[5]);
        SPropValue value{PR_SUBJECT_W, 0, {}};
        value.Value.lpszW = const_cast<LPWSTR>(u"renamed here");
        ASSERT_EQ(here->SetProps(1, &value, nullptr), S_OK);
        add_recipient(open_message(entries[7]).get(), u"added@example.org");
        SBinary gone{static_cast<ULONG>(entries[12].size()),
                     reinterpret_cast<LPBYTE>(entries[12].data())};
        ENTRYLIST list{1, &gone};
        ASSERT_EQ(drafts->DeleteMessages(&list, 0, nullptr, 0), S_OK);
    }
    EXPECT_EQ(seen(2), as_stored(2));
    auto renamed = probe(store_path(), {"rename", "m10", "renamed elsewhere"});
    ASSERT_EQ(renamed.status, 0) << renamed.err;
    std::vector<std::u16string> expected, shown;
    for (int i = 3; i < kMessages; ++i) {
        expected.push_back(as_stored(i));
        shown.push_back(seen(i));
        // A change after the walk has read past it shows too.
        if (i == 40) {
            auto later = probe(store_path(), {"rename", "m41", "renamed ahead"});
            ASSERT_EQ(later.status, 0) << later.err;
        }
    }
    expected[5 - 3] = u"renamed here: m5@example.org";
    expected[7 - 3] += u" added@example.org";
    expected[10 - 3] = u"renamed elsewhere: m10@example.org";
    expected[12 - 3] = u"<gone>";
    expected[41 - 3] = u"renamed ahead: m41@example.org";
    EXPECT_EQ(shown, expected);
}

// Anyone can make an entry identifier: numbers one after another near the
// ends of the range, where a run read ahead would pass the end, open
// nothing (and, under the sanitizers, overflow nothing).
TEST_F(MapiTest, MadeUpMessageNumbersInTurnOpenNothing) {
    const std::string real =
        entry_id(new_message(folder(PR_CE_IPM_DRAFTS_ENTRYID).get(), u"m").get());
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (int64_t number : {kMax - 40, kMax - 20, kMax - 1, kMax, kMin, kMin + 5, int64_t{-3}}) {
        std::string entry = real;
        for (int i = 0; i < 8; ++i)  // the row number, little-endian, ends the identifier
            entry[entry.size() - 8 + i] =
                static_cast<char>(static_cast<uint64_t>(number) >> (8 * i));
        EXPECT_FALSE(open_message(entry)) << number;
    }
    EXPECT_EQ(text(prop(open_message(real).get(), PR_SUBJECT_W)), u"m");
}

TEST_F(MapiTest, TwoProcessesWriteOneStoreFileAtOnce) {
    constexpr int kEach = 40;
    ce::testing::RunResult first, second;
    std::thread other([&] { first = probe(store_path(), {"add", std::to_string(kEach)}); });
    second = probe(store_path(), {"add", std::to_string(kEach)});
    other.join();
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    std::vector<std::u16string> all = subjects(folder(PR_CE_IPM_DRAFTS_ENTRYID).get());
    ASSERT_EQ(all.size(), 2u * kEach);
    // Each process's messages keep their own order.
    std::map<std::u16string, int> seen;
    for (const auto& subject : all) ++seen[subject];
    for (int i = 0; i < kEach; ++i)
        EXPECT_EQ(seen[ce::to_utf16("probe " + std::to_string(i))], 2) << i;
}

// Another program holding the write lock longer than the busy timeout makes
// changes fail with MAPI_E_BUSY, never wait for ever; reading goes on.
// A writer that holds the file for long stretches with short gaps between
// them (as an import does) leaves a waiting change its turn in a gap, long
// before the busy timeout: the wait looks again every millisecond.
TEST_F(MapiTest, AWriterWithShortGapsLetsAWaitingChangeThrough) {
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"before");
    std::atomic<bool> stop{false};
    std::atomic<bool> holding{false};
    std::thread writer([&] {
        sqlite3* other = nullptr;
        sqlite3_open(store_path().c_str(), &other);
        // At most 8 s: past the 5 s timeout, so a waiter that misses every
        // gap fails.
        for (int round = 0; round < 16 && !stop; ++round) {
            sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sqlite3_close(other);
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SPropValue value{PR_SUBJECT_W, 0, {}};
    value.Value.lpszW = const_cast<LPWSTR>(u"after");
    EXPECT_EQ(message->SetProps(1, &value, nullptr), S_OK);
    stop = true;
    writer.join();
    EXPECT_EQ(text(prop(message.get(), PR_SUBJECT_W)), u"after");
}

TEST_F(MapiTest, ALockedStoreFileFailsChangesWithBusy) {
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"before");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store_path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    SPropValue value{PR_SUBJECT_W, 0, {}};
    value.Value.lpszW = const_cast<LPWSTR>(u"after");
    EXPECT_EQ(message->SetProps(1, &value, nullptr), MAPI_E_BUSY);
    EXPECT_EQ(text(prop(message.get(), PR_SUBJECT_W)), u"before");
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(message->SetProps(1, &value, nullptr), S_OK);
    EXPECT_EQ(text(prop(message.get(), PR_SUBJECT_W)), u"after");
}

}  // namespace
}  // namespace mapi_test
