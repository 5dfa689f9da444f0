/*
 * Tests the life of a session and its store file: log-on, the default folders, entry identifiers,
 * error texts, and what remains after log-off or a new log-on. Tests on MapiTest start from the
 * fixture's session_ and store_, and some reset both to log on again to the same file. The plain
 * tests do their own set-up through CE_STORE, which belongs to the whole process, so they unset it
 * at the end. The log-on and location tests check which file is used and that a refused one keeps
 * its bytes.
 */
#include <sys/stat.h>

#include <filesystem>

#include "ce/testing/process.h"
#include "mapi_test_support.h"
#include "store/location.h"

namespace mapi_test {
namespace {

using ce::ComPtr;

// Checks the same folders by two routes: the hierarchy table under the top folder, and the
// identifier properties on the store. Both must give the same entry identifiers and names.
TEST_F(MapiTest, NewStoreFileHoldsTheDefaultStoreWithItsFolders) {
    ComPtr<IMAPITable> stores;
    ASSERT_EQ(session_->GetMsgStoresTable(MAPI_UNICODE, stores.put()), S_OK);
    auto rows = walk(stores.get(), {PR_DISPLAY_NAME_W, PR_ENTRYID, PR_DEFAULT_STORE}, buffers_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text(rows[0][0]), u"ActiveSync");
    EXPECT_EQ(bytes(rows[0][1]), entry_id(store_.get()));
    EXPECT_EQ(rows[0][2].Value.b, 1);

    struct Case {
        ULONG tag;
        const char16_t* name;
    };
    // The order matters: the rows of the hierarchy table are compared with this list index by
    // index, so row 0 must be Inbox and row 4 Deleted Items.
    const Case cases[] = {{PR_CE_IPM_INBOX_ENTRYID, u"Inbox"},
                          {PR_IPM_OUTBOX_ENTRYID, u"Outbox"},
                          {PR_CE_IPM_DRAFTS_ENTRYID, u"Drafts"},
                          {PR_IPM_SENTMAIL_ENTRYID, u"Sent Items"},
                          {PR_IPM_WASTEBASKET_ENTRYID, u"Deleted Items"}};
    ComPtr<IMAPIFolder> top = folder(PR_IPM_SUBTREE_ENTRYID);
    ComPtr<IMAPITable> hierarchy;
    ASSERT_EQ(top->GetHierarchyTable(0, hierarchy.put()), S_OK);
    auto children = walk(hierarchy.get(), {PR_DISPLAY_NAME_W, PR_ENTRYID}, buffers_);
    // This must stop the test on a mismatch, because the loop below indexes children by the length
    // of cases.
    ASSERT_EQ(children.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(text(children[i][0]), cases[i].name);
        EXPECT_EQ(bytes(children[i][1]), bytes(prop(store_.get(), cases[i].tag))) << i;
        EXPECT_EQ(text(prop(folder(cases[i].tag).get(), PR_DISPLAY_NAME_W)), cases[i].name);
    }
}

TEST_F(MapiTest, StoresTableEntryOpensTheSameStore) {
    std::string entry = entry_id(store_.get());
    ComPtr<IMsgStore> again;
    ASSERT_EQ(session_->OpenMsgStore(0, static_cast<ULONG>(entry.size()),
                                     reinterpret_cast<LPENTRYID>(entry.data()), nullptr,
                                     MDB_NO_DIALOG | MAPI_BEST_ACCESS, again.put()),
              S_OK);
    EXPECT_EQ(entry_id(again.get()), entry);
    // A folder's identifier is well formed but names the wrong kind of object, so OpenMsgStore has
    // to refuse it by what it refers to.
    std::string folder_entry = bytes(prop(store_.get(), PR_CE_IPM_INBOX_ENTRYID));
    EXPECT_EQ(session_->OpenMsgStore(0, static_cast<ULONG>(folder_entry.size()),
                                     reinterpret_cast<LPENTRYID>(folder_entry.data()), nullptr, 0,
                                     again.put()),
              MAPI_E_INVALID_ENTRYID);
    // again held the open store before the refused call, so this also shows that a failure leaves
    // no old pointer behind.
    EXPECT_FALSE(again);
}

TEST_F(MapiTest, ObjectsStayUsableAfterLogoffAndRelease) {
    ComPtr<IMAPIFolder> inbox = folder(PR_CE_IPM_INBOX_ENTRYID);
    ASSERT_EQ(session_->Logoff(0, 0, 0), S_OK);
    ComPtr<IMAPITable> table;
    EXPECT_EQ(session_->GetMsgStoresTable(MAPI_UNICODE, table.put()), MAPI_E_END_OF_SESSION);
    // With the session and the store released, inbox is the test's one remaining reference to a
    // MAPI object; creating and listing a message through it must still work.
    session_.reset();
    store_.reset();
    new_message(inbox.get(), u"after logoff");
    EXPECT_EQ(subjects(inbox.get()), std::vector<std::u16string>{u"after logoff"});
}

TEST_F(MapiTest, GetLastErrorDescribesEachCodeInPlainWords) {
    const HRESULT own[] = {MAPI_E_NOT_FOUND,
                           MAPI_E_INVALID_ENTRYID,
                           MAPI_E_BUSY,
                           MAPI_E_CORRUPT_STORE,
                           MAPI_E_NO_SUPPORT,
                           MAPI_E_UNKNOWN_FLAGS,
                           MAPI_E_INVALID_PARAMETER,
                           MAPI_E_END_OF_SESSION,
                           MAPI_E_NOT_ENOUGH_MEMORY,
                           MAPI_E_OBJECT_DELETED,
                           MAPI_E_COMPUTED,
                           MAPI_E_INVALID_TYPE,
                           MAPI_E_NO_ACCESS,
                           MAPI_E_CALL_FAILED,
                           MAPI_W_ERRORS_RETURNED,
                           MAPI_W_PARTIAL_COMPLETION,
                           S_OK};
    ComPtr<IMAPITable> table;
    ASSERT_EQ(session_->GetMsgStoresTable(MAPI_UNICODE, table.put()), S_OK);
    // Returns the text for a code, or an empty string if none came back, which then fails the
    // length check below. The returned string is a copy made before owned goes out of scope, so it
    // does not depend on the MAPI buffer.
    auto describe = [&](auto* object, HRESULT code) {
        LPMAPIERROR error = nullptr;
        EXPECT_EQ(object->GetLastError(code, MAPI_UNICODE, &error), S_OK);
        ce::MapiBuffer<MAPIERROR> owned(error);
        return error && error->lpszError ? std::u16string(error->lpszError) : std::u16string();
    };
    for (HRESULT code : own) {
        std::u16string said = describe(session_.get(), code);
        // More than ten characters and no "Unknown" tell a written description from the fallback
        // text checked after the loop. Table and store must give the same words as the session.
        EXPECT_GT(said.size(), 10u) << std::hex << code;
        EXPECT_EQ(said.find(u"Unknown"), std::u16string::npos) << std::hex << code;
        EXPECT_EQ(describe(table.get(), code), said);
        EXPECT_EQ(describe(store_.get(), code), said);
    }
    // Codes without a description are shown as eight hexadecimal digits of the unsigned value, so
    // -1 becomes 0xFFFFFFFF.
    EXPECT_EQ(describe(session_.get(), -1), u"Unknown error 0xFFFFFFFF");
    EXPECT_EQ(describe(session_.get(), 0x80040999), u"Unknown error 0x80040999");
    LPMAPIERROR error = nullptr;
    EXPECT_EQ(session_->GetLastError(MAPI_E_NOT_FOUND, 0x4, &error), MAPI_E_UNKNOWN_FLAGS);
    EXPECT_EQ(error, nullptr);
}

TEST_F(MapiTest, StoreFileOutlivesTheProcessState) {
    std::string entry;
    {
        // The message is released at the end of this block, before the session and the store; only
        // its identifier, copied into entry, is carried over to the next log-on.
        ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_DRAFTS_ENTRYID).get(), u"kept");
        entry = entry_id(message.get());
    }
    session_.reset();
    store_.reset();
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, session_.put()), S_OK);
    ComPtr<IMessage> again = open_message(entry);
    ASSERT_TRUE(again);
    EXPECT_EQ(text(prop(again.get(), PR_SUBJECT_W)), u"kept");
}

// A plain TEST rather than one on MapiTest, so that no fixture set-up comes before the log-on.
TEST(MapiLogon, NeedsInitialisation) {
    ce::testing::TempDir dir;
    setenv("CE_STORE", dir.file("store.db").c_str(), 1);
    // Starts as a non-null dummy, so the null check below proves that the failing call wrote to
    // it. The pointer is never followed.
    LPMAPISESSION session = reinterpret_cast<LPMAPISESSION>(1);
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), MAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(session, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.file("store.db")));
    unsetenv("CE_STORE");
}

// Files that are not a store: the log-on fails with a clear code and the
// file is left exactly as it was.
TEST(MapiLogon, RefusesFilesThatAreNotStoresWithoutWritingThem) {
    ce::testing::TempDir dir;
    std::string good = dir.file("good.db");
    setenv("CE_STORE", good.c_str(), 1);
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    {
        // Logging on creates the store file. The session ends with this block, before the file is
        // read back as the source of the damaged copies.
        ComPtr<IMAPISession> session;
        ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, session.put()), S_OK);
    }
    std::string store_bytes = ce::testing::read_file(good);
    // Ensures that the half kept by "cut short" is still more than 4096 bytes, well past the 100
    // bytes of "header only".
    ASSERT_GT(store_bytes.size(), 8192u);

    struct Case {
        const char* name;
        std::string bytes;
    };
    // A valid SQLite file with a foreign table: it opens as a database, so it has to be refused
    // for its contents. It is closed before it is read, so that the bytes are complete.
    std::string other_database;
    {
        std::string path = dir.file("other.db");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        other_database = ce::testing::read_file(path);
    }
    const Case cases[] = {
        {"text", "From: a@example.org\r\nSubject: not a store\r\n\r\nhello\r\n"},
        {"empty", ""},
        {"cut short", store_bytes.substr(0, store_bytes.size() / 2)},
        {"header only", store_bytes.substr(0, 100)},
        {"another program's database", other_database},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(std::string("case.db"));
        ce::testing::write_file(path, c.bytes);
        setenv("CE_STORE", path.c_str(), 1);
        LPMAPISESSION session = nullptr;
        EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), MAPI_E_CORRUPT_STORE) << c.name;
        EXPECT_EQ(session, nullptr);
        EXPECT_EQ(ce::testing::read_file(path), c.bytes) << c.name;
        // SQLite puts its write-ahead log beside the database under this name; finding one would
        // mean that the refused file had been opened for logging.
        EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << c.name;
        std::filesystem::remove(path);
    }
    MAPIUninitialize();
    unsetenv("CE_STORE");
}

// Checks the order of choice: CE_STORE if it has a value, then an absolute XDG_DATA_HOME, then
// .local/share under HOME.
TEST(StoreLocation, FollowsTheEnvironment) {
    struct Case {
        const char* store;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/my.db", "/data", "/home/u", "/x/my.db"},
        {"", "/data", "/home/u", "/data/cemapi/store.db"},
        {nullptr, "/data", "/home/u", "/data/cemapi/store.db"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/cemapi/store.db"},
        // A relative XDG_DATA_HOME is to be ignored.
        {nullptr, "relative", "/home/u", "/home/u/.local/share/cemapi/store.db"},
    };
    // A null value removes the variable and "" sets it empty; the cases need both, because an
    // empty CE_STORE must count as if it were not set.
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    // Copied into a string because the setenv calls in the loop may invalidate the pointer that
    // getenv returned.
    std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        set("CE_STORE", c.store);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(ce::mapi::store::store_path(), c.expected);
    }
    unsetenv("CE_STORE");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", saved_home.c_str(), 1);
}

// A store in a folder that may not be written (read-only media, another
// user's store) is read as it is; changes fail with MAPI_E_NO_ACCESS.
TEST_F(MapiTest, AStoreInAReadOnlyFolderIsReadAndRefusesChanges) {
    const std::string entry =
        entry_id(new_message(folder(PR_CE_IPM_DRAFTS_ENTRYID).get(), u"kept").get());
    // Session, store and library are all let go before the snapshot is taken, so the file is at
    // rest and the next log-on starts afresh in the read-only folder.
    session_.reset();
    store_.reset();
    MAPIUninitialize();
    const std::string before = ce::testing::read_file(store_path());
    // Only the folder's mode changes, not the file's: without write permission there, no journal
    // or other file can be created beside the store.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, session_.put()), S_OK);
    ASSERT_EQ(session_->OpenMsgStore(0, 0, nullptr, nullptr, 0, store_.put()), S_OK);
    ComPtr<IMessage> again = open_message(entry);
    ASSERT_TRUE(again);
    EXPECT_EQ(text(prop(again.get(), PR_SUBJECT_W)), u"kept");
    EXPECT_EQ(subjects(folder(PR_CE_IPM_DRAFTS_ENTRYID).get()),
              std::vector<std::u16string>{u"kept"});
    SPropValue value{PR_SUBJECT_W, 0, {}};
    // The cast only satisfies the non-const member type; the literal itself must never be written
    // to.
    value.Value.lpszW = const_cast<LPWSTR>(u"changed");
    EXPECT_EQ(again->SetProps(1, &value, nullptr), MAPI_E_NO_ACCESS);
    ComPtr<IMessage> created;
    EXPECT_EQ(folder(PR_CE_IPM_DRAFTS_ENTRYID)->CreateMessage(nullptr, 0, created.put()),
              MAPI_E_NO_ACCESS);
    EXPECT_EQ(text(prop(again.get(), PR_SUBJECT_W)), u"kept");
    ::chmod(dir_.path().c_str(), 0755);
    // Compares every byte, so reading and the refused changes must not have touched even the
    // database header.
    EXPECT_EQ(ce::testing::read_file(store_path()), before);
}

}  // namespace
}  // namespace mapi_test
