// Large values kept in files of their own beside the store file: written
// once, read back whole, removed once nothing lists them, and never left
// behind by a change that did not commit.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ce/testing/temp_dir.h"
#include "mapi_test_support.h"
#include "store/default_store.h"
#include "store/schema.h"
#include "store/staging.h"
#include "store/store_file.h"

namespace {

namespace store = ce::mapi::store;
using mapi_test::is_probe_data;
using mapi_test::values_folder_of;

using store::Kind;
using store::ObjectKey;

constexpr ULONG kData = PR_ATTACH_DATA_BIN;

std::string pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
    return bytes;
}

class ValueFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        store::StoreFile::create(path(), store::fill_default_store);
        file_ = store::StoreFile::open(path());
        store_ = file_->default_store();
        message_ = {Kind::Message, file_->create_message(file_->top_folder(store_)), store_};
    }

    std::string path() const { return dir_.file("store.db"); }
    // The values folder beside the store file ("store.db.values-" and its
    // random part); empty while there is none.
    std::string folder() const { return values_folder_of(dir_.path(), "store.db"); }

    // The names in the values folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        const std::string values = folder();
        if (values.empty()) return found;
        for (const auto& entry : std::filesystem::directory_iterator(values))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    // Sets `tag` of `owner` as a committed stream does; returns whether the
    // value went to a file.
    bool set(const ObjectKey& owner, ULONG tag, const std::string& bytes) {
        store::StagingFile staging(path());
        staging.write_at(0, bytes.data(), bytes.size());
        staging.write_out();
        return file_->set_value_from_file(owner, tag, staging.file(), staging.size()).has_value();
    }

    // A value read piece by piece, as a stream reads it.
    std::string read(const store::ValueRef& value) {
        std::string bytes, piece;
        for (int64_t seq = 0; file_->read_chunk(value, seq, piece); ++seq) bytes += piece;
        return bytes;
    }
    std::string read(const ObjectKey& owner, ULONG tag) {
        const auto value = file_->find_value(owner, tag);
        return value ? read(*value) : "<missing>";
    }

    // Any later change: files dropped before it go at its start.
    void change_something() {
        file_->set_prop(message_, store::Prop{PR_SUBJECT_W, 0, std::string("s\0", 2)});
    }

    ce::testing::TempDir dir_;
    std::shared_ptr<store::StoreFile> file_;
    int64_t store_ = 0;
    ObjectKey message_{};
};

TEST_F(ValueFiles, OnlyValuesFromTheFileSizeUpGoToFilesAndAllReadBackWhole) {
    const std::vector<size_t> sizes = {store::kFileValueSize - 1, store::kFileValueSize,
                                       store::kFileValueSize + 300};
    ULONG id = 0x6700;
    for (size_t size : sizes) {
        const ULONG tag = PROP_TAG(PT_BINARY, id++);
        const std::string bytes = pattern(size, static_cast<int>(id));
        EXPECT_EQ(set(message_, tag, bytes), size >= store::kFileValueSize) << size;
        EXPECT_EQ(read(message_, tag), bytes) << size;
        store::Prop whole;
        ASSERT_EQ(file_->get_prop(message_, tag, whole, UINT64_MAX), store::Lookup::Found);
        EXPECT_EQ(whole.bytes, bytes) << size;
    }
    ASSERT_EQ(names().size(), 2u);
    for (const std::string& name : names()) {
        std::ifstream in(folder() + "/" + name, std::ios::binary);
        const std::string held{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(held == pattern(store::kFileValueSize, 0x6702) ||
                    held == pattern(store::kFileValueSize + 300, 0x6703))
            << name;
    }
}

// A reader that found the value goes on reading it, whatever happens to it.
TEST_F(ValueFiles, AReplacedOrDeletedValueGoesAtTheNextChangeButAFoundOneStaysReadable) {
    const std::string first = pattern(store::kFileValueSize, 1);
    const std::string second = pattern(store::kFileValueSize + 1, 2);
    ASSERT_TRUE(set(message_, kData, first));
    const auto found = file_->find_value(message_, kData);
    ASSERT_TRUE(found && found->file);

    ASSERT_TRUE(set(message_, kData, second));
    EXPECT_EQ(names().size(), 2u) << "the replaced value's file waits for a later change";
    change_something();
    EXPECT_EQ(names().size(), 1u);
    EXPECT_EQ(read(message_, kData), second);
    EXPECT_EQ(read(*found), first);

    file_->delete_message(message_.id);
    change_something();
    EXPECT_EQ(names(), std::vector<std::string>{});
    EXPECT_EQ(read(*found), first);
}

TEST_F(ValueFiles, ACopyKeepsItsValueWhenTheOriginalGoes) {
    const std::string bytes = pattern(store::kFileValueSize + 5, 3);
    ASSERT_TRUE(set(message_, kData, bytes));
    const ObjectKey copy{Kind::Message, file_->copy_message(message_.id, file_->top_folder(store_)),
                         store_};
    file_->delete_message(message_.id);
    change_something();
    EXPECT_EQ(read(copy, kData), bytes);
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(ValueFiles, AChangeThatDoesNotCommitLeavesNoFile) {
    const std::string old_value = pattern(store::kFileValueSize, 4);
    ASSERT_TRUE(set(message_, kData, old_value));
    const std::vector<std::string> before = names();
    {
        store::StoreFile::Transaction transaction(*file_);
        ASSERT_TRUE(set(message_, kData, pattern(store::kFileValueSize, 5)));
        EXPECT_EQ(names().size(), 2u);
    }
    EXPECT_EQ(names(), before);
    EXPECT_EQ(read(message_, kData), old_value);
}

// What a killed process leaves: a file of a number no committed value has.
// The next connection that may write removes it; one that only reads still
// reads the values listed.
TEST_F(ValueFiles, OpeningForWritingRemovesFilesNoValueListsAndReadingOnlyReadsTheRest) {
    const std::string bytes = pattern(store::kFileValueSize, 6);
    ASSERT_TRUE(set(message_, kData, bytes));
    const std::vector<std::string> listed = names();
    std::ofstream(folder() + "/999999") << "left over";
    std::ofstream(folder() + "/notes") << "not the store's";
    file_.reset();

    ASSERT_EQ(::chmod(path().c_str(), 0444), 0);
    file_ = store::StoreFile::open(path());
    ASSERT_TRUE(file_->read_only());
    EXPECT_EQ(read(message_, kData), bytes);
    EXPECT_EQ(names().size(), listed.size() + 2) << "a reader removes nothing";
    file_.reset();

    ASSERT_EQ(::chmod(path().c_str(), 0644), 0);
    file_ = store::StoreFile::open(path());
    std::vector<std::string> expected = listed;
    expected.push_back("notes");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(read(message_, kData), bytes);
}

// The removal waits for the write lock like any change, and gives up as a
// change would; the file opens all the same.
TEST_F(ValueFiles, AStoreWhoseLeftoversCannotBeRemovedForABusyWriterStillOpens) {
    const std::string bytes = pattern(store::kFileValueSize, 7);
    ASSERT_TRUE(set(message_, kData, bytes));
    std::ofstream(folder() + "/999999") << "left over";
    file_.reset();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    file_ = store::StoreFile::open(path());
    EXPECT_EQ(read(message_, kData), bytes);
    EXPECT_EQ(names().size(), 2u);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// A store file moved away without its folder finds its values once the
// folder follows; a new file made under its old name has another uid, and
// so a folder of its own, and leaves the other's alone.
TEST_F(ValueFiles, ANewStoreUnderAMovedOnesNameLeavesItsValuesAlone) {
    const std::string bytes = pattern(store::kFileValueSize, 8);
    ASSERT_TRUE(set(message_, kData, bytes));
    const std::string old_folder = folder();
    const std::string suffix = old_folder.substr(old_folder.rfind(".values-"));
    file_.reset();
    const std::string moved = dir_.file("moved.db");
    std::filesystem::rename(path(), moved);

    store::StoreFile::create(path(), store::fill_default_store);
    file_ = store::StoreFile::open(path());
    const int64_t store = file_->default_store();
    const ObjectKey other{Kind::Message, file_->create_message(file_->top_folder(store)), store};
    ASSERT_TRUE(set(other, kData, pattern(store::kFileValueSize, 9)));
    file_.reset();
    file_ = store::StoreFile::open(path());  // removes what its own folder does not list
    file_.reset();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(old_folder), {}), 1);

    std::filesystem::rename(old_folder, moved + suffix);
    file_ = store::StoreFile::open(moved);
    EXPECT_EQ(read(message_, kData), bytes);
}

// kill -9 at any moment of a stream's commit into a file of its own leaves
// every committed value whole; what the killed process left behind goes
// when the store is next opened for writing.
TEST_F(ValueFiles, AProcessKilledAtAnyMomentLeavesEveryCommittedValueWhole) {
    file_.reset();
    const std::string store_variable = "CE_STORE=" + path();
    char* const arguments[] = {const_cast<char*>(CEMAPI_PROBE), const_cast<char*>("data"),
                               const_cast<char*>("3000000"), nullptr};
    char* const environment[] = {const_cast<char*>(store_variable.c_str()), nullptr};
    // The probe takes about 15 ms here: the kills spread over all of it.
    for (int round = 0; round < 32; ++round) {
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, CEMAPI_PROBE, nullptr, nullptr, arguments, environment), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(600 * round));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_stmt* listed = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  db, "SELECT v.value, p.size FROM value_files v JOIN props p ON p.big = v.value",
                  -1, &listed, nullptr),
              SQLITE_OK);
    std::vector<std::string> kept;
    while (sqlite3_step(listed) == SQLITE_ROW) {
        const std::string name = std::to_string(sqlite3_column_int64(listed, 0));
        std::ifstream in(folder() + "/" + name, std::ios::binary);
        const std::string held{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(held.size(), static_cast<size_t>(sqlite3_column_int64(listed, 1))) << name;
        EXPECT_TRUE(is_probe_data(held)) << name;
        kept.push_back(name);
    }
    sqlite3_finalize(listed);
    sqlite3_close(db);

    file_ = store::StoreFile::open(path());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(), kept);
}

}  // namespace
