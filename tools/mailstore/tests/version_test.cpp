// Store files of earlier formats, as `mailstore load` wrote them before the
// format changed (versions 1 and 2 hold the store of old_versions.dump.json,
// version 3 that of version3.dump.json, which adds a recipient's text too
// large for its property row): read as they are where they cannot be
// written, upgraded in place where they can, and holding the same store
// either way.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "ce/testing/process.h"
#include "ce/testing/temp_dir.h"
#include "store/schema.h"

namespace {

using ce::testing::read_file;
using ce::testing::run;
using ce::testing::RunResult;

const std::string kFixtures = FIXTURE_DIR;

// One text result of a query on the store file, read without writing.
std::string query(const std::string& store, const char* sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return out;
}

// Parameter: the fixture file's version.
class OldVersion : public ::testing::TestWithParam<int> {
  protected:
    // The fixture copied into `folder`.
    std::string copy_into(const std::string& folder) {
        std::filesystem::create_directories(folder);
        const std::string store = folder + "/store.db";
        std::filesystem::copy_file(kFixtures + "/version" + std::to_string(GetParam()) + ".db",
                                   store);
        return store;
    }
    RunResult mailstore(const std::string& store, std::vector<std::string> args) {
        args.insert(args.begin(), {MAILSTORE_PATH, "--store", store});
        return run(args);
    }
    ce::testing::TempDir dir_;
    const std::string expected_dump_ = read_file(
        kFixtures + (GetParam() == 3 ? "/version3.dump.json" : "/old_versions.dump.json"));
};

TEST_P(OldVersion, IsUpgradedInPlaceWhenOpenedForWriting) {
    const std::string store = copy_into(dir_.file("writable"));
    ASSERT_EQ(query(store, "SELECT version FROM store_file"), std::to_string(GetParam()));
    RunResult dumped = mailstore(store, {"dump"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(dumped.out, expected_dump_);
    EXPECT_EQ(query(store, "SELECT version FROM store_file"),
              std::to_string(ce::mapi::store::kCurrentVersion));
    EXPECT_EQ(query(store, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query(store, "SELECT count(*) FROM sqlite_master WHERE name GLOB '*_v[0-9]'"), "0");
    // Recipients keep their properties in their own rows, and the pieces of
    // a large value that moved there are gone.
    EXPECT_EQ(query(store, "SELECT count(*) FROM props WHERE kind = 6"), "0");
    EXPECT_EQ(query(store, "SELECT count(*) FROM recipients WHERE length(props) = 0"), "0");
    EXPECT_EQ(query(store,
                    "SELECT count(*) FROM big_values WHERE id NOT IN (SELECT big FROM props "
                    "WHERE big IS NOT NULL)"),
              "0");

    // Large values keep ids above every id the old file gave out.
    EXPECT_EQ(query(store,
                    "SELECT (SELECT seq FROM sqlite_sequence WHERE name = 'big_values') >= "
                    "(SELECT max(big) FROM props)"),
              "1");
    const std::string eml = dir_.file("new.eml");
    ce::testing::write_file(eml, "From: a@example.org\nSubject: after the upgrade\n\nbody\n");
    RunResult imported = mailstore(store, {"import", eml});
    ASSERT_EQ(imported.status, 0) << imported.err;
    RunResult again = mailstore(store, {"dump"});
    EXPECT_NE(again.out.find("after the upgrade"), std::string::npos);
    EXPECT_EQ(query(store, "PRAGMA integrity_check"), "ok");
}

// A folder without write permission (read-only media, another user's
// store): the file is read as it is and changes are refused with a reason
// that names the folder; the file is left byte for byte as it was.
TEST_P(OldVersion, IsReadAsItIsWhereItCannotBeWritten) {
    const std::string folder = dir_.file("read-only");
    const std::string store = copy_into(folder);
    const std::string before = read_file(store);
    ::chmod(store.c_str(), 0444);
    ::chmod(folder.c_str(), 0555);
    RunResult dumped = mailstore(store, {"dump"});
    RunResult listed = mailstore(store, {"ls", "Inbox"});
    const std::string eml = dir_.file("new.eml");
    ce::testing::write_file(eml, "From: a@example.org\nSubject: refused\n\nbody\n");
    RunResult imported = mailstore(store, {"import", eml});
    ::chmod(folder.c_str(), 0755);

    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(dumped.out, expected_dump_);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("A large attachment"), std::string::npos) << listed.out;
    EXPECT_NE(imported.status, 0);
    const std::string said = imported.out + imported.err;
    EXPECT_NE(said.find(folder + " or the file in it is read-only"), std::string::npos) << said;
    EXPECT_EQ(read_file(store), before);
    EXPECT_FALSE(std::filesystem::exists(store + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(Versions, OldVersion, ::testing::Values(1, 2, 3),
                         [](const auto& param_info) {
                             return "Version" + std::to_string(param_info.param);
                         });

}  // namespace
