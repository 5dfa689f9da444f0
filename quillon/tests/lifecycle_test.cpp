// Loading creates the state empty and starts COM and MAPI; unloading
// releases every MAPI object before MAPI and COM shut down.
#include <string>

#include <gtest/gtest.h>

#include "ce/testing/temp_dir.h"
#include "quillon_library.h"
#include "standard_store.h"

namespace quillon_test {
namespace {

class Lifecycle : public ::testing::Test {
  protected:
    ce::testing::TempDir dir_;
    std::string store_ = build_store(dir_, standard_fixture());
};

TEST_F(Lifecycle, UnloadingWhileLoggedOnReleasesEverythingBeforeMapiShutsDown) {
    Trace trace(dir_);
    {
        Quillon q(store_);
        ASSERT_EQ(q.MailLogin(), 1);
        q.SetFilterFlags(4095);
        ASSERT_EQ(q.GetFirstMessage(), 1);
        q.GetFieldValue(u"Subject");  // CurrentMessage now holds the message open
        ASSERT_EQ(trace.count("IMAPISession::OpenEntry"), 1);
        q.unload();
    }
    const std::vector<std::string> lines = trace.lines();
    ASSERT_EQ(trace.count("MAPIUninitialize"), 1);
    ASSERT_EQ(trace.count("CoUninitialize"), 1);
    const size_t uninitialize = *trace.find("MAPIUninitialize");
    EXPECT_NE(lines[uninitialize].find("\"live_objects\": 0"), std::string::npos)
        << lines[uninitialize];
    EXPECT_GT(*trace.find("CoUninitialize"), uninitialize);
    EXPECT_EQ(trace.count("IMAPISession::Logoff"), 0) << "unloading sends no Logoff";
    EXPECT_EQ(uninitialize + 2, lines.size())
        << "nothing after MAPIUninitialize but CoUninitialize";
}

TEST_F(Lifecycle, LoadingStartsComThenMapi) {
    Trace trace(dir_);
    Quillon q(store_);
    const std::optional<size_t> com = trace.find("CoInitializeEx");
    const std::optional<size_t> mapi = trace.find("MAPIInitialize");
    ASSERT_TRUE(com && mapi);
    EXPECT_LT(*com, *mapi);
    const std::vector<std::string> lines = trace.lines();
    EXPECT_NE(lines[*com].find("\"coinit\": 0"), std::string::npos) << lines[*com];
    EXPECT_NE(lines[*mapi].find("\"init\": \"null\""), std::string::npos) << lines[*mapi];
    EXPECT_EQ(trace.count("MAPIInitialize"), 1);
}

// A failed start leaves the library loaded with every MAPI step failing;
// the shut-down still runs once each.
TEST_F(Lifecycle, FailedStartStillShutsDownOnce) {
    struct Case {
        const char* plan;
        int mapi_initialize_calls;
    } cases[] = {
        {"CoInitializeEx#1=0x80004005", 0},
        {"MAPIInitialize#1=0x80004005", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        Trace trace(dir_);
        {
            FaultPlan plan(c.plan);
            Quillon q(store_);
            EXPECT_EQ(trace.count("MAPIInitialize"), c.mapi_initialize_calls);
            EXPECT_EQ(q.MailLogin(), 0);
            EXPECT_EQ(q.blnLoggedIn(), 0);
            EXPECT_EQ(q.GetMailErrorDescription().text, u"");
            q.unload();
        }
        EXPECT_EQ(trace.count("MAPIUninitialize"), 1);
        EXPECT_EQ(trace.count("CoUninitialize"), 1);
    }
}

// Unloading and loading again gives the state of a first load: logged off,
// FilterFlags 0, the folder cursor before the first folder.
TEST_F(Lifecycle, ReloadingGivesFreshState) {
    {
        Quillon q(store_);
        ASSERT_EQ(q.MailLogin(), 1);
        q.SetFilterFlags(4095);
        ASSERT_EQ(q.GetFirstMessage(), 1);
        int32_t position = 0, parent = 0;
        q.EnumFolders(&position, &parent);
        ASSERT_EQ(position, 1);
    }
    Quillon q(store_);
    EXPECT_EQ(q.blnLoggedIn(), 0);
    ASSERT_EQ(q.MailLogin(), 1);
    EXPECT_EQ(q.GetFirstMessage(), 0) << "FilterFlags starts at 0 and lists nothing";
    int32_t position = 0, parent = 0;
    q.EnumFolders(&position, &parent);
    EXPECT_EQ(position, 1);
}

}  // namespace
}  // namespace quillon_test
