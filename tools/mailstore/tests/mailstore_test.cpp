/*
 * Runs the mailstore program as a child process on store files in a temporary directory, and
 * judges it by exit status, output and the files it leaves behind. The fixture class holds the
 * directory and the current store path, which its helpers put on each command line. No store file
 * exists when a test begins, so a test that needs one creates it with load or init first. The
 * tests cover the load and dump round trip, refused input, listings, damaged files, injected read
 * errors and usage messages.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ce/testing/process.h"
#include "ce/testing/scoped_env.h"
#include "ce/testing/temp_dir.h"

namespace {

using ce::testing::read_file;
using ce::testing::run;
using ce::testing::RunResult;
using ce::testing::write_file;

// A fixture that uses every form: subfolders, store properties naming
// folders, each value type, recipients and attachments, a message in the
// top folder, and a second store.
constexpr const char* kFixture = R"({"stores": [
  {"name": "ActiveSync", "default": true,
   "props": {"0x35E00102": {"folder": ""}, "0x81060102": {"folder": "Inbox"},
             "0x35E20102": {"folder": "A/A1"}, "0x66000003": -5},
   "folders": [
     {"name": "Inbox", "folders": [],
      "messages": [
        {"props": {"0x0037001F": "Hello \u00e9\u20ac", "0x0E070003": 17, "0x0E060040": "2002-05-17T09:30:00Z",
                   "0x0E1B000B": true, "0x81030102": {"text": "From: a@example.org\r\n\r\nbody \u20ac"}},
         "recipients": [{"props": {"0x0C150003": 1, "0x3003001F": "b@example.org"}},
                        {"props": {"0x0C150003": 2, "0x3003001F": "c@example.org"}}],
         "attachments": [{"props": {"0x3704001F": "a.bin", "0x37050003": 1, "0x37010102": {"base64": "AAECAwT/"}}},
                         {"props": {"0x3704001F": "empty", "0x37010102": {"base64": ""}}}]},
        {"props": {"0x0037001F": "second", "0x0E060040": "1999-12-31T23:59:59.1234567Z"}}]},
     {"name": "A", "props": {"0x36010003": 7},
      "folders": [{"name": "A1"}], "messages": []},
     {"name": "B"}],
   "messages": [{"props": {"0x0037001F": "in the top folder"}}]},
  {"name": "Other", "props": {}}]})";

// GoogleTest constructs a new object of this class for each test, so tests share neither directory
// nor store file and can run in any order.
class Mailstore : public ::testing::Test {
  protected:
    // Callers pass just the command and its arguments; the program path and --store go in front.
    // store_ is read at call time, so assigning to it redirects later calls to another file.
    RunResult mailstore(std::vector<std::string> args) {
        args.insert(args.begin(), {MAILSTORE_PATH, "--store", store_});
        return run(args);
    }
    // Writes the fixture text over the same fixture.json each time, then loads it into store_. The
    // result is returned unchecked because some callers expect the load to fail.
    RunResult load(const std::string& fixture) {
        write_file(dir_.file("fixture.json"), fixture);
        return mailstore({"load", dir_.file("fixture.json")});
    }
    // Must stay declared before store_, whose initialiser calls dir_.file(); members are
    // initialised in declaration order.
    ce::testing::TempDir dir_;
    std::string store_ = dir_.file("store.db");
};

// Goes from fixture to store to dump, then from that dump to a second store and a second dump. The
// two dumps must match byte for byte.
TEST_F(Mailstore, DumpOfALoadedStoreLoadsToTheSameStore) {
    RunResult loaded = load(kFixture);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    RunResult first = mailstore({"dump"});
    ASSERT_EQ(first.status, 0) << first.err;
    // Comparing the two dumps alone would miss a value lost on the first load, so samples of the
    // fixture are looked for here. They include the 100 ns digits of a time, a negative integer
    // and a euro sign as UTF-8. "Other" gives no "default" in the fixture, yet the dump spells it
    // out as false.
    for (const char* expected :
         {"\"name\": \"A1\"", "\"0x35E20102\": {\"folder\": \"A/A1\"}", "\"0x66000003\": -5",
          "\"0x0E060040\": \"1999-12-31T23:59:59.1234567Z\"", "\"base64\": \"AAECAwT/\"",
          "\"text\": \"From: a@example.org\\r\\n\\r\\nbody \xe2\x82\xac\"",
          "\"Hello \xc3\xa9\xe2\x82\xac\"", "in the top folder",
          "\"name\": \"Other\", \"default\": false"})
        EXPECT_NE(first.out.find(expected), std::string::npos) << expected << "\n" << first.out;

    // The second load needs a new path, since load refuses a store file that already exists.
    store_ = dir_.file("again.db");
    write_file(dir_.file("dump.json"), first.out);
    RunResult reloaded = mailstore({"load", dir_.file("dump.json")});
    ASSERT_EQ(reloaded.status, 0) << reloaded.err;
    RunResult second = mailstore({"dump"});
    EXPECT_EQ(second.out, first.out);
}

// Each refusal must give its own reason on stderr and leave no store behind, not even a partly
// written one.
TEST_F(Mailstore, BadFixturesAreRefusedAndWriteNothing) {
    struct Case {
        const char* why;
        std::string fixture;
        const char* said;
    };
    // Puts one property object into a message in the Inbox of a single default store. Everything
    // around it is valid, so a refusal can be put down to the property under test.
    auto with_props = [](const std::string& props) {
        return R"({"stores": [{"name": "S", "default": true, "folders": [{"name": "Inbox", "messages": [{"props": )" +
               props + "}]}]}]}";
    };
    // A property tag is eight hex digits, the upper four the property's id and the lower four its
    // type. So 0x0037001F and 0x00370003 are the same property 0x0037 with two types and count as
    // "given twice", while a repeated identical key is caught as "appears twice". The integer
    // 4294967296 is 2^32, one more than 32 bits can hold.
    const Case cases[] = {
        {"not JSON", "{\"stores\": [", "not valid JSON"},
        {"malformed tag", with_props(R"({"0x37": "x"})"), "not a property tag"},
        {"tag with letters", with_props(R"({"0x0037001G": "x"})"), "not a property tag"},
        {"type the store does not keep", with_props(R"({"0x00370005": 1.5})"), "does not keep"},
        {"string given a number", with_props(R"({"0x0037001F": 5})"), "a string is expected"},
        {"integer given a string", with_props(R"({"0x0E070003": "17"})"), "an integer is expected"},
        {"integer out of range", with_props(R"({"0x0E070003": 4294967296})"), "32-bit range"},
        {"boolean given a number", with_props(R"({"0x0E1B000B": 1})"), "true or false"},
        {"time not in UTC", with_props(R"({"0x0E060040": "2002-05-17T09:30:00+02:00"})"),
         "not a time"},
        {"impossible date", with_props(R"({"0x0E060040": "2002-02-30T09:30:00Z"})"), "not a time"},
        {"binary given a string", with_props(R"({"0x37010102": "aGk="})"), "is expected"},
        {"invalid base64", with_props(R"({"0x37010102": {"base64": "a*k="}})"), "invalid base64"},
        {"text outside Windows-1252", with_props(R"({"0x81030102": {"text": "\u4e2d"}})"),
         "Windows-1252"},
        {"same property twice", with_props(R"({"0x0037001F": "a", "0x00370003": 5})"),
         "given twice"},
        {"same key twice", with_props(R"({"0x0037001F": "a", "0x0037001F": "b"})"),
         "appears twice"},
        {"computed property", with_props(R"({"0x0FFF0102": {"base64": ""}})"), "computes"},
        {"missing folder path",
         R"({"stores": [{"name": "S", "default": true, "props": {"0x81060102": {"folder": "Nowhere"}}}]})",
         "no folder \"Nowhere\""},
        {"folder form outside store properties", with_props(R"({"0x37010102": {"folder": ""}})"),
         "unknown binary form"},
        {"no default store", R"({"stores": [{"name": "S"}]})",
         "exactly one store must be the default"},
        {"two default stores",
         R"({"stores": [{"name": "S", "default": true}, {"name": "T", "default": true}]})",
         "exactly one store"},
        {"no store", R"({"stores": []})", "at least one store"},
        {"unknown key", R"({"stores": [{"name": "S", "default": true, "colour": "red"}]})",
         "unknown key \"colour\""},
        {"folder without name", R"({"stores": [{"name": "S", "default": true, "folders": [{}]}]})",
         "\"name\" is missing"},
    };
    // All cases share one directory and one store path. If a refused load left a store there, the
    // following cases would fail because the file exists and not for their own reason.
    for (const Case& c : cases) {
        RunResult result = load(c.fixture);
        EXPECT_EQ(result.status, 1) << c.why;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << c.why << ": " << result.err;
        EXPECT_FALSE(std::filesystem::exists(store_)) << c.why;
        size_t left = 0;
        // Counts whatever lies beside the fixture, so a temporary file left under another name is
        // noticed as well as the store itself.
        for (auto& entry : std::filesystem::directory_iterator(dir_.path()))
            left += entry.path().filename() != "fixture.json";
        EXPECT_EQ(left, 0u) << c.why;
    }
}

TEST_F(Mailstore, InitAndLoadNeverReplaceAStoreFile) {
    ASSERT_EQ(mailstore({"init"}).status, 0);
    std::string before = read_file(store_);
    RunResult again = mailstore({"init"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    // The same fixture loads without error in other tests, so the refusal here comes from the
    // existing file.
    EXPECT_EQ(load(kFixture).status, 1);
    EXPECT_EQ(read_file(store_), before);

    // Shows that the store is still the one init made: the default store with its five standard
    // folders, and neither "A" nor "Other" from the refused fixture.
    RunResult tree = mailstore({"ls"});
    EXPECT_EQ(
        tree.out,
        "ActiveSync [default] (0)\n  Inbox (0)\n  Outbox (0)\n  Drafts (0)\n  Sent Items (0)\n"
        "  Deleted Items (0)\n");
}

TEST_F(Mailstore, ListsAFoldersMessages) {
    ASSERT_EQ(load(kFixture).status, 0);
    RunResult inbox = mailstore({"ls", "Inbox"});
    ASSERT_EQ(inbox.status, 0) << inbox.err;
    // The first message's time is cut to the minute, and its 0x0E070003 value of 17 appears in hex
    // as 0x0011.
    EXPECT_NE(inbox.out.find("2002-05-17 09:30  0x0011"), std::string::npos) << inbox.out;
    EXPECT_NE(inbox.out.find("Hello"), std::string::npos);
    // "Hello" stands first in the fixture and is also the newer of the two messages.
    EXPECT_LT(inbox.out.find("Hello"), inbox.out.find("second"));
    // A/A1 holds no messages but exists, so listing it succeeds; A/A2 does not exist and is an
    // error that repeats the path asked for.
    EXPECT_EQ(mailstore({"ls", "A/A1"}).status, 0);
    RunResult missing = mailstore({"ls", "A/A2"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no folder \"A/A2\""), std::string::npos);
}

// Opening a damaged or foreign file must fail without repairing, initialising or otherwise
// changing it.
TEST_F(Mailstore, FilesThatAreNotStoresAreRefusedUntouched) {
    ASSERT_EQ(load(kFixture).status, 0);
    std::string whole = read_file(store_);
    // The half file keeps the intact beginning of a real store, so a check of the file's first
    // bytes alone would accept it.
    const std::string cases[] = {"plain text, not a store\n", whole.substr(0, whole.size() / 2),
                                 ""};
    for (const std::string& bytes : cases) {
        write_file(store_, bytes);
        for (const char* command : {"dump", "ls"}) {
            RunResult result = mailstore({command});
            EXPECT_EQ(result.status, 1) << command;
            EXPECT_NE(result.err.find("store"), std::string::npos) << result.err;
            // Compared after each command, so a write by dump is not blamed on ls.
            EXPECT_EQ(read_file(store_), bytes);
        }
    }
}

// A read that fails while a store is opened is a disk error, not a sign that
// the file is something else.
TEST_F(Mailstore, AStoreThatCannotBeReadIsNotCalledSomethingElse) {
    // The store is made before a fault plan is set, so the load itself runs without injected
    // errors.
    ASSERT_EQ(load(kFixture).status, 0);
    const std::string whole = read_file(store_);
    // Moves the fault from the first read to the sixth, so that different steps of opening the
    // store meet it. The plan names the call as traced_vfs.cpp reports it, and the first pass sets
    // "sqlite3_io_methods::xRead#1+=31". Renaming the traced call there would leave these plans
    // without a match.
    for (int nth = 1; nth <= 6; ++nth) {
        SCOPED_TRACE(nth);
        ce::testing::ScopedEnv faults("CE_FAULTS",
                                      "sqlite3_io_methods::xRead#" + std::to_string(nth) + "+=31");
        RunResult result = mailstore({"ls"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("disk I/O error"), std::string::npos) << result.err;
        // A failed read says nothing about the file's contents, so the message must not claim that
        // it does.
        EXPECT_EQ(result.err.find("not a message store file"), std::string::npos) << result.err;
        EXPECT_EQ(read_file(store_), whole);
    }
}

TEST_F(Mailstore, UsageErrorsExplainThemselves) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    // These arguments follow --store, so the empty list still gives the program a store path but
    // no command. Nothing in this test creates a store, which is why dump reports that it cannot
    // open one.
    const Case cases[] = {
        {{"--help"}, 0, ""},
        {{}, 1, "no command given"},
        {{"frobnicate"}, 1, "unknown command"},
        {{"load"}, 1, "load takes one fixture file"},
        {{"load", "/nonexistent/fixture.json"}, 1, "cannot read"},
        {{"dump"}, 1, "cannot open"},
    };
    for (const Case& c : cases) {
        RunResult result = mailstore(c.args);
        EXPECT_EQ(result.status, c.status) << c.said;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    }
    // Run without the helper, to show that help needs no --store and that the usage text goes to
    // standard output.
    RunResult help = run({MAILSTORE_PATH, "--help"});
    EXPECT_NE(help.out.find("usage: mailstore"), std::string::npos);
}

}  // namespace
