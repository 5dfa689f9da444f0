// Logging on and off, choosing a store, store names and error texts.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "ce/mapicodes.h"
#include "ce/testing/temp_dir.h"
#include "quillon_library.h"
#include "standard_store.h"
#include "store_lock.h"

namespace quillon_test {
namespace {

// googletest builds a new fixture object for each test, so every test has its own directory and
// store file.
class Session : public ::testing::Test {
  protected:
    // A logged-on library listing every message.
    void log_on(const Quillon& q) {
        // A failed ASSERT leaves only this helper; the calling test goes on and reports further
        // failures.
        ASSERT_EQ(q.MailLogin(), 1);
        q.SetFilterFlags(4095);
    }
    // Expected texts are asked of the messaging system rather than written out, so tests compare
    // codes without fixing their wording.
    std::u16string text_of(int32_t code) { return describe(store_, code); }

    // Must stay declared before store_, whose initializer builds the file in this directory.
    ce::testing::TempDir dir_;
    std::string store_ = build_store(dir_, standard_fixture());
};

TEST_F(Session, LogOnOpensTheDefaultStoreWithItsInbox) {
    Quillon q(store_);
    Trace trace(dir_);
    log_on(q);
    EXPECT_EQ(q.blnLoggedIn(), 1);
    EXPECT_EQ(q.listed_count(), device_count(u"Inbox"));
    const std::vector<std::string> lines = trace.lines();
    const size_t open = *trace.find("IMAPISession::OpenMsgStore");
    // An entry size of 0 means that no entry identifier was passed, which is how MAPI is asked for
    // the default store.
    EXPECT_NE(lines[open].find("\"entry_size\": 0"), std::string::npos) << lines[open];
    EXPECT_NE(lines[open].find("\"flags\": \"0x00000000\""), std::string::npos) << lines[open];
    // The count over the whole trace less the count from the open onwards leaves the QueryRows
    // calls made before the open.
    EXPECT_EQ(trace.count("IMAPITable::QueryRows", 0) - trace.count("IMAPITable::QueryRows", open),
              0)
        << "the default store is opened without reading the stores table";
    EXPECT_EQ(q.GetMailErrorDescription().text, text_of(S_OK));
}

// Each name chooses a store exactly: "" and "ActiveSync" the default store
// whatever the table holds, any other name the first row of that name.
TEST_F(Session, OpenMessageStoreChoosesByExactName) {
    struct Case {
        const char16_t* name;
        int32_t result;
        int32_t inbox;  // messages listed afterwards; 0 when no store is open
    };
    // The counts tell the stores apart: the default Inbox lists 3, the first Archive 6, the second
    // 7, the row named ActiveSync 8 and activesync 9. So "ActiveSync" has to give 3, not 8, and
    // "Archive " with its trailing space must not be trimmed into a match.
    const Case cases[] = {
        {u"", 1, device_count(u"Inbox")},
        {nullptr, 1, device_count(u"Inbox")},
        {u"ActiveSync", 1, device_count(u"Inbox")},
        {u"Device", 1, device_count(u"Inbox")},
        {u"Archive", 1, other_stores()[0].inbox},
        {u"activesync", 1, other_stores()[3].inbox},
        {u"archive", 0, 0},
        {u"Archive ", 0, 0},
        {u"Nowhere", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("store " + (c.name ? narrow(c.name) : std::string("NULL")));
        // A fresh library for each case keeps the store opened by one name from standing in for
        // the next.
        Quillon q(store_);
        log_on(q);
        EXPECT_EQ(q.OpenMessageStore(c.name), c.result);
        EXPECT_EQ(q.blnLoggedIn(), 1);
        EXPECT_EQ(q.listed_count(), c.inbox);
        if (c.result == 0) {
            // The open is repeated because the calls since the first one may have changed the last
            // result that the error text describes.
            EXPECT_EQ(q.OpenMessageStore(c.name), 0);
            EXPECT_EQ(q.GetMailErrorDescription().text, text_of(-1)) << "no store of that name";
            EXPECT_EQ(q.OpenFolder(u"Inbox"), 0) << "no store is open";
        }
    }
}

TEST_F(Session, NamedStoreIsOpenedWithItsEntryAndBestAccess) {
    Quillon q(store_);
    log_on(q);
    // Tracing starts after the log-on, so the first OpenMsgStore found is the named store's and
    // not the default one's.
    Trace trace(dir_);
    ASSERT_EQ(q.OpenMessageStore(u"Archive"), 1);
    const std::vector<std::string> lines = trace.lines();
    const size_t open = *trace.find("IMAPISession::OpenMsgStore");
    EXPECT_EQ(lines[open].find("\"entry_size\": 0,"), std::string::npos) << lines[open];
    // 0x11 is MAPI_BEST_ACCESS (0x10) together with MDB_NO_DIALOG (0x01).
    EXPECT_NE(lines[open].find("\"flags\": \"0x00000011\""), std::string::npos) << lines[open];
}

// Store names count from 0 in table order; any other index gives the
// empty text and LastResult -1.
TEST_F(Session, GetStoreNameByIndex) {
    Quillon q(store_);
    log_on(q);
    // The default store comes first and the four others follow, so valid indexes are 0 to 4, and
    // both Archive rows must appear, at 1 and 2.
    std::vector<std::u16string> names = {u"Device"};
    for (const OtherStore& store : other_stores()) names.push_back(store.name);
    for (size_t i = 0; i < names.size(); ++i) {
        Text name = q.GetStoreName(static_cast<int32_t>(i));
        EXPECT_EQ(name.text, names[i]) << "index " << i;
        EXPECT_EQ(q.GetMailErrorDescription().text, text_of(S_OK));
    }
    // Just below and just above the valid range, -1 and 5, then the extremes of the type.
    for (int32_t index : {-1, static_cast<int32_t>(names.size()), INT32_MIN, INT32_MAX}) {
        Text name = q.GetStoreName(index);
        // The result must be an empty BSTR, not NULL.
        EXPECT_TRUE(name.given);
        EXPECT_EQ(name.text, u"") << "index " << index;
        EXPECT_EQ(q.GetMailErrorDescription().text, text_of(-1)) << "index " << index;
    }
}

// The states a session goes through: logged off, logged on, logged on
// without a store, and back.
TEST_F(Session, StatesOfTheSession) {
    struct Step {
        const char* what;
        std::function<int32_t(const Quillon&)> action;
        int32_t result;
        int32_t logged_in;
        int32_t listed;  // what QN_GetFirstMessage and a walk give afterwards
    };
    // Each step starts from the state the one before it left, so their order matters. Logging on
    // again after the unknown store succeeds but still lists 0: it does not reopen the default
    // store.
    const std::vector<Step> steps = {
        {"log on", [](const Quillon& q) { return q.MailLogin(); }, 1, 1, device_count(u"Inbox")},
        {"unknown store", [](const Quillon& q) { return q.OpenMessageStore(u"Nowhere"); }, 0, 1, 0},
        {"log on while logged on", [](const Quillon& q) { return q.MailLogin(); }, 1, 1, 0},
        {"another store", [](const Quillon& q) { return q.OpenMessageStore(u"Archive"); }, 1, 1,
         other_stores()[0].inbox},
        {"the default store", [](const Quillon& q) { return q.OpenMessageStore(u"ActiveSync"); }, 1,
         1, device_count(u"Inbox")},
        {"log off", [](const Quillon& q) { return q.MailLogout(); }, 1, 0, 0},
        {"log off again", [](const Quillon& q) { return q.MailLogout(); }, 0, 0, 0},
        {"log on again", [](const Quillon& q) { return q.MailLogin(); }, 1, 1,
         device_count(u"Inbox")},
    };
    Quillon q(store_);
    // Set once, before any log-on, so the counts after the later steps also show that the filter
    // outlasts a log-off.
    q.SetFilterFlags(4095);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.action(q), step.result);
        EXPECT_EQ(q.blnLoggedIn(), step.logged_in);
        EXPECT_EQ(q.listed_count(), step.listed);
    }
}

TEST_F(Session, SameDisplayNameOpensTheFirstStore) {
    // Guards the fixture: if the two names ever differed, the test would no longer prove which
    // duplicate is taken. The counts 6 and 7 show which store was opened.
    ASSERT_EQ(other_stores()[0].name, std::u16string(other_stores()[1].name));
    Quillon q(store_);
    log_on(q);
    ASSERT_EQ(q.OpenMessageStore(u"Archive"), 1);
    EXPECT_EQ(q.listed_count(), other_stores()[0].inbox);
}

// A failed log-on records nothing; a session kept from an earlier attempt
// still explains the step that failed then.
TEST_F(Session, FailedLogOnLeavesLastResult) {
    Quillon q(store_);
    q.SetFilterFlags(4095);
    {
        // The fault hits the first OpenMsgStore, after MAPILogonEx has succeeded, so a session
        // exists that can explain the error.
        FaultPlan plan("IMAPISession::OpenMsgStore#1=0x8004010F");
        EXPECT_EQ(q.MailLogin(), 0) << "the default store does not open";
    }
    EXPECT_EQ(q.blnLoggedIn(), 0);
    EXPECT_EQ(q.GetMailErrorDescription().text, text_of(MAPI_E_NOT_FOUND));
    {
        // This attempt fails with a different code, so the unchanged MAPI_E_NOT_FOUND text below
        // shows that it was not recorded.
        FaultPlan plan("MAPILogonEx#1=0x80040111");
        EXPECT_EQ(q.MailLogin(), 0);
    }
    EXPECT_EQ(q.blnLoggedIn(), 0);
    EXPECT_EQ(q.GetMailErrorDescription().text, text_of(MAPI_E_NOT_FOUND));
    EXPECT_EQ(q.MailLogin(), 1);
    EXPECT_EQ(q.listed_count(), device_count(u"Inbox"));
}

TEST_F(Session, FailedLogOnWithoutSessionHasNoErrorText) {
    Quillon q(store_);
    // Here no earlier attempt left a session behind, unlike in the test above, so the text must be
    // empty though still given.
    FaultPlan plan("MAPILogonEx#1=0x80040111");
    EXPECT_EQ(q.MailLogin(), 0);
    EXPECT_EQ(q.blnLoggedIn(), 0);
    Text text = q.GetMailErrorDescription();
    EXPECT_TRUE(text.given);
    EXPECT_EQ(text.text, u"");
}

// A failed Logoff still releases everything; the library stays logged on
// without a session until the next log-off, which completes.
TEST_F(Session, FailedLogoffThenLogoffSucceeds) {
    Quillon q(store_);
    log_on(q);
    ASSERT_EQ(q.listed_count(), device_count(u"Inbox"));
    Trace trace(dir_);
    {
        FaultPlan plan("IMAPISession::Logoff#1=0x80004005");
        EXPECT_EQ(q.MailLogout(), 0);
    }
    EXPECT_EQ(q.blnLoggedIn(), 1);
    EXPECT_EQ(q.MailLogin(), 1) << "still logged on";
    // The log-on above reports success without reaching the messaging system, so it brings back no
    // session; the checks that follow depend on that.
    EXPECT_EQ(trace.count("MAPILogonEx"), 0);
    EXPECT_EQ(q.GetNextMessage(), 0) << "the message list is empty";
    EXPECT_EQ(q.GetFirstMessage(), 0) << "no current folder";
    // Starting from 5 makes the 0 written by the library visible.
    int32_t position = 5, parent = 5;
    EXPECT_EQ(q.EnumFolders(&position, &parent).text, u"");
    EXPECT_EQ(position, 0) << "the folder list is empty";
    EXPECT_EQ(q.GetMailErrorDescription().text, u"") << "no session";
    EXPECT_EQ(q.OpenMessageStore(u""), 0);

    // The trace already holds the failed Logoff, so counting has to start after it.
    const size_t before = trace.size();
    EXPECT_EQ(q.MailLogout(), 1);
    EXPECT_EQ(trace.count("IMAPISession::Logoff", before), 0) << "no session to log off";
    EXPECT_EQ(q.blnLoggedIn(), 0);
    EXPECT_EQ(q.MailLogin(), 1);
    EXPECT_EQ(q.listed_count(), device_count(u"Inbox"));
}

TEST_F(Session, LogoffEmptiesTheListsAndLogsOffOnce) {
    Quillon q(store_);
    log_on(q);
    ASSERT_EQ(q.GetFirstMessage(), 1);
    Trace trace(dir_);
    EXPECT_EQ(q.MailLogout(), 1);
    EXPECT_EQ(trace.count("IMAPISession::Logoff"), 1);
    EXPECT_EQ(q.MailLogin(), 1);
    // QN_GetNextMessage is asked first because QN_GetFirstMessage would fill the list again and
    // hide leftovers from the earlier session.
    EXPECT_EQ(q.GetNextMessage(), 0) << "the list was emptied at log-off";
    EXPECT_EQ(q.FindMessage(1), 0);
}

// A store file that another process keeps locked for longer than the store
// waits: the log-on fails, so every export gives its failure value; the
// failed log-on leaves no session to explain it. Once the lock is gone the
// log-on works.
TEST_F(Session, StoreLockedByAnotherProcess) {
    Quillon q(store_);
    q.SetFilterFlags(4095);
    Trace trace(dir_);
    {
        // The lock lasts for this block. Its destructor waits for the other process to end, so the
        // log-on after the block finds the file free.
        StoreLock lock(store_);
        EXPECT_EQ(q.MailLogin(), 0);
        const std::vector<std::string> lines = trace.lines();
        const size_t logon = *trace.find("MAPILogonEx");
        EXPECT_NE(lines[logon].find("\"result\": \"0x8004010B\""), std::string::npos)
            << "the store reports the lock: " << lines[logon];
        EXPECT_EQ(q.blnLoggedIn(), 0);
        EXPECT_EQ(q.OpenMessageStore(u""), 0);
        EXPECT_EQ(q.GetStoreName(0).text, u"");
        int32_t position = 9, parent = 9;
        EXPECT_EQ(q.EnumFolders(&position, &parent).text, u"");
        // The position keeps its 9 here, whereas after a failed log-off it is set to 0.
        EXPECT_EQ(position, 9);
        EXPECT_EQ(q.OpenFolder(u"Inbox"), 0);
        EXPECT_EQ(q.GetFirstMessage(), 0);
        EXPECT_EQ(q.GetNextMessage(), 0);
        EXPECT_EQ(q.FindMessage(1), 0);
        EXPECT_EQ(q.MailLogout(), 0);
        EXPECT_EQ(q.GetMailErrorDescription().text, u"");
    }
    EXPECT_EQ(q.MailLogin(), 1);
    EXPECT_EQ(q.listed_count(), device_count(u"Inbox"));
}

TEST_F(Session, NoErrorTextBeforeAnyLogOn) {
    Quillon q(store_);
    Text text = q.GetMailErrorDescription();
    EXPECT_TRUE(text.given);
    EXPECT_EQ(text.text, u"");
}

}  // namespace
}  // namespace quillon_test
