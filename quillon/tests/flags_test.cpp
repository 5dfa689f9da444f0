// What every export does with LoggedIn and MessageLoaded before it hands
// over to the work.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ce/testing/temp_dir.h"
#include "quillon_library.h"
#include "standard_store.h"

namespace quillon_test {
namespace {

// Runs tables of calls against a store built anew for each test and judges them by what they
// return and by the messaging calls they leave in the trace. The rows take the library object as a
// parameter, so one loop can bring a new Quillon into the wanted state, start a Trace and only
// then make the call. No export tells whether a message is loaded, so the tests infer it: a field
// read that makes an IMAPISession::OpenEntry call found none loaded, and a read without one used
// the message already there.
class Flags : public ::testing::Test {
  protected:
    ce::testing::TempDir dir_;
    // Built inside dir_, so dir_ has to stay declared above it: members are initialised in
    // declaration order and destroyed in reverse.
    std::string store_ = build_store(dir_, standard_fixture());
};

struct IntCase {
    const char* export_name;
    std::function<int32_t(const Quillon&)> call;
    // The exact return value, not a success flag: QN_SetFilterFlags gives back the 8 it was passed
    // even while logged off, where the other rows expect 0.
    int32_t expected;
};

// Logged off: right after loading, and after a log-off.
std::vector<IntCase> int_cases_logged_off() {
    return {
        {"QN_MailLogout", [](const Quillon& q) { return q.MailLogout(); }, 0},
        {"QN_blnLoggedIn", [](const Quillon& q) { return q.blnLoggedIn(); }, 0},
        {"QN_OpenMessageStore", [](const Quillon& q) { return q.OpenMessageStore(u""); }, 0},
        {"QN_OpenFolder", [](const Quillon& q) { return q.OpenFolder(u"Inbox"); }, 0},
        {"QN_SetFilterFlags", [](const Quillon& q) { return q.SetFilterFlags(8); }, 8},
        {"QN_GetFirstMessage", [](const Quillon& q) { return q.GetFirstMessage(); }, 0},
        {"QN_GetNextMessage", [](const Quillon& q) { return q.GetNextMessage(); }, 0},
        {"QN_FindMessage", [](const Quillon& q) { return q.FindMessage(1); }, 0},
        {"QN_SetReadFlag", [](const Quillon& q) { return q.SetReadFlag(1); }, 0},
        {"QN_DeleteMessage", [](const Quillon& q) { return q.DeleteMessage(1); }, 0},
        {"QN_CopyMessage", [](const Quillon& q) { return q.CopyMessage(1, u"Sent"); }, 0},
        {"QN_MoveMessage", [](const Quillon& q) { return q.MoveMessage(1, u"Sent"); }, 0},
        {"QN_SendEMail",
         [](const Quillon& q) { return q.SendEMail(u"a@b.c", u"", u"", u"s", u"b", u"", u""); }, 0},
        {"QN_CreateMessage",
         [](const Quillon& q) {
             return q.CreateMessage(u"a@b.c", u"", u"", u"s", u"b", u"", u"", u"Drafts");
         },
         0},
    };
}

struct TextCase {
    const char* export_name;
    // The two pointers are the position and parent outputs of QN_EnumFolders. The other rows
    // ignore them and take them only to share one signature.
    std::function<Text(const Quillon&, int32_t*, int32_t*)> call;
};

// No expected value is stored, because while logged off every one of these must give the empty
// text.
std::vector<TextCase> text_cases() {
    return {
        {"QN_GetStoreName", [](const Quillon& q, int32_t*, int32_t*) { return q.GetStoreName(0); }},
        {"QN_GetMailErrorDescription",
         [](const Quillon& q, int32_t*, int32_t*) { return q.GetMailErrorDescription(); }},
        {"QN_EnumFolders",
         [](const Quillon& q, int32_t* p, int32_t* r) { return q.EnumFolders(p, r); }},
        {"QN_GetFieldValue",
         [](const Quillon& q, int32_t*, int32_t*) { return q.GetFieldValue(u"Subject"); }},
        {"QN_GetAttachment",
         [](const Quillon& q, int32_t*, int32_t*) { return q.GetAttachment(0, u""); }},
    };
}

TEST_F(Flags, LoggedOffExportsFailWithoutTouchingTheMessageStore) {
    // Both ways of being logged off have to behave alike, so a log-off that left some state behind
    // would show up only in the second pass.
    for (bool after_logout : {false, true}) {
        SCOPED_TRACE(after_logout ? "after a log-off" : "right after loading");
        for (const IntCase& c : int_cases_logged_off()) {
            // A new object for each row keeps one call's effects, such as the filter set by
            // QN_SetFilterFlags, out of the next row.
            Quillon q(store_);
            if (after_logout) {
                ASSERT_EQ(q.MailLogin(), 1);
                ASSERT_EQ(q.MailLogout(), 1);
            }
            // Started after the log-on and log-off above, whose own calls would otherwise count
            // against the export.
            Trace trace(dir_);
            EXPECT_EQ(c.call(q), c.expected) << c.export_name;
            EXPECT_EQ(trace.count_prefix("IMAPISession::") + trace.count_prefix("IMsgStore::") +
                          trace.count_prefix("IMAPIFolder::"),
                      0)
                << c.export_name << " called the messaging system";
        }
        for (const TextCase& c : text_cases()) {
            Quillon q(store_);
            if (after_logout) {
                ASSERT_EQ(q.MailLogin(), 1);
                ASSERT_EQ(q.MailLogout(), 1);
            }
            // Values that a folder listing would hardly give, so that any write to the outputs
            // shows. Starting from 0 would hide an export that stores 0 in them.
            int32_t position = 77, parent = 88;
            Text result = c.call(q, &position, &parent);
            EXPECT_TRUE(result.given) << c.export_name;
            EXPECT_EQ(result.text, u"") << c.export_name;
            EXPECT_EQ(position, 77) << c.export_name;
            EXPECT_EQ(parent, 88) << c.export_name;
        }
    }
}

// Every text result is a BSTR of its own that the caller frees: two calls
// give two strings, the empty text included.
TEST_F(Flags, TextResultsAreNewStringsForTheCaller) {
    using NoArgs = BSTR();
    using Index = BSTR(int32_t);
    using Outputs = BSTR(int32_t*, int32_t*);
    using Name = BSTR(const char16_t*);
    using IndexName = BSTR(int32_t, const char16_t*);
    // Both states matter: logged off, these exports give the empty text, and even that has to be a
    // separate allocation each time.
    for (bool logged_in : {false, true}) {
        Quillon q(store_);
        if (logged_in) {
            ASSERT_EQ(q.MailLogin(), 1);
        }
        // The exports are called through the library itself, because the wrapper's methods return
        // a Text and the test needs the raw BSTR pointers.
        const ce::testing::Library& lib = q.library();
        // Declared outside the table because the QN_EnumFolders row captures them by reference.
        int32_t position = 0, parent = 0;
        const std::vector<std::pair<const char*, std::function<BSTR()>>> calls = {
            {"QN_GetStoreName", [&] { return lib.get<Index>("QN_GetStoreName")(0); }},
            {"QN_GetMailErrorDescription",
             [&] { return lib.get<NoArgs>("QN_GetMailErrorDescription")(); }},
            {"QN_EnumFolders",
             [&] { return lib.get<Outputs>("QN_EnumFolders")(&position, &parent); }},
            {"QN_GetFieldValue", [&] { return lib.get<Name>("QN_GetFieldValue")(u"Subject"); }},
            {"QN_GetAttachment", [&] { return lib.get<IndexName>("QN_GetAttachment")(0, u""); }},
        };
        for (const auto& [name, call] : calls) {
            BSTR first = call();
            // The first string is still allocated at this point. Were it freed before this call,
            // the allocator could hand out the same address again and the comparison below would
            // fail for no reason.
            BSTR second = call();
            EXPECT_NE(first, nullptr) << name;
            EXPECT_NE(second, nullptr) << name;
            EXPECT_NE(first, second) << name << (logged_in ? " logged on" : " logged off");
            SysFreeString(first);
            SysFreeString(second);
        }
    }
}

// With a message loaded from the list, each export either leaves the
// loaded message in place or makes the next field read open it again.
TEST_F(Flags, MessageLoadedFollowsEachExport) {
    // A row with loaded_before set starts with message 2 already opened by a field read. Without
    // it the cursor has just moved to 2 and nothing is open, so the export itself may have to open
    // the message.
    struct Case {
        const char* what;
        bool loaded_before;
        std::function<void(const Quillon&)> call;
        int opens_during;  // IMAPISession::OpenEntry calls in the export
        int opens_after;   // and in the field read after it
    };
    // An export can fail and still drop the loaded message: opening the unknown store or folder
    // costs a new open afterwards. QN_FindMessage past the end does not, as the cursor finds no
    // new place and the loaded message stays.
    const std::vector<Case> cases = {
        {"QN_MailLogin while logged on", true,
         [](const Quillon& q) { EXPECT_EQ(q.MailLogin(), 1); }, 0, 1},
        {"QN_blnLoggedIn", true, [](const Quillon& q) { EXPECT_EQ(q.blnLoggedIn(), 1); }, 0, 0},
        {"QN_OpenMessageStore", true,
         [](const Quillon& q) { EXPECT_EQ(q.OpenMessageStore(u""), 1); }, 0, 1},
        {"QN_OpenMessageStore failing", true,
         [](const Quillon& q) { EXPECT_EQ(q.OpenMessageStore(u"Nowhere"), 0); }, 0, 1},
        {"QN_GetStoreName", true, [](const Quillon& q) { q.GetStoreName(0); }, 0, 0},
        {"QN_GetMailErrorDescription", true, [](const Quillon& q) { q.GetMailErrorDescription(); },
         0, 0},
        {"QN_EnumFolders", true,
         [](const Quillon& q) {
             int32_t position = 0, parent = 0;
             q.EnumFolders(&position, &parent);
         },
         0, 1},
        {"QN_OpenFolder", true, [](const Quillon& q) { EXPECT_EQ(q.OpenFolder(u"Sent"), 1); }, 0,
         1},
        {"QN_OpenFolder unknown name", true,
         [](const Quillon& q) { EXPECT_EQ(q.OpenFolder(u"Elsewhere"), 0); }, 0, 1},
        {"QN_SetFilterFlags", true, [](const Quillon& q) { q.SetFilterFlags(1); }, 0, 0},
        {"QN_GetFirstMessage", true, [](const Quillon& q) { EXPECT_EQ(q.GetFirstMessage(), 1); }, 0,
         1},
        {"QN_GetNextMessage", true, [](const Quillon& q) { EXPECT_EQ(q.GetNextMessage(), 3); }, 0,
         1},
        {"QN_FindMessage same position", true,
         [](const Quillon& q) { EXPECT_EQ(q.FindMessage(2), 1); }, 0, 1},
        {"QN_FindMessage past the end", true,
         [](const Quillon& q) { EXPECT_EQ(q.FindMessage(4), 0); }, 0, 0},
        {"QN_GetFieldValue again", true, [](const Quillon& q) { q.GetFieldValue(u"Subject"); }, 0,
         0},
        {"QN_GetFieldValue after a move", false,
         [](const Quillon& q) { q.GetFieldValue(u"Subject"); }, 1, 0},
        {"QN_SetReadFlag after a move", false, [](const Quillon& q) { q.SetReadFlag(1); }, 1, 0},
        {"QN_SetReadFlag", true, [](const Quillon& q) { q.SetReadFlag(0); }, 0, 0},
        {"QN_DeleteMessage", true, [](const Quillon& q) { EXPECT_EQ(q.DeleteMessage(0), 0); }, 0,
         0},
        {"QN_CopyMessage", true, [](const Quillon& q) { EXPECT_EQ(q.CopyMessage(0, u"Sent"), 0); },
         0, 0},
        {"QN_MoveMessage", true, [](const Quillon& q) { EXPECT_EQ(q.MoveMessage(0, u"Sent"), 0); },
         0, 0},
        {"QN_SendEMail", true,
         [](const Quillon& q) { q.SendEMail(u"", u"", u"", u"", u"", u"", u"Nowhere"); }, 0, 1},
        {"QN_CreateMessage", true,
         [](const Quillon& q) { q.CreateMessage(u"", u"", u"", u"", u"", u"", u"", u"Elsewhere"); },
         0, 1},
        {"QN_SendSMS", true, [](const Quillon& q) { q.SendSMS(u"hello"); }, 0, 0},
        {"QN_GetAttachment", true, [](const Quillon& q) { q.GetAttachment(0, u""); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quillon q(store_);
        ASSERT_EQ(q.MailLogin(), 1);
        q.SetFilterFlags(4095);
        ASSERT_EQ(q.GetFirstMessage(), 1);
        // Position 2 leaves room on both sides of the cases: QN_GetNextMessage moves on to 3,
        // while QN_FindMessage(4) is already past the end.
        ASSERT_EQ(q.FindMessage(2), 1);
        Trace trace(dir_);
        if (c.loaded_before) {
            q.GetFieldValue(u"Subject");
            // Proves the starting state. Without it, a row expecting 0 and 0 could pass although
            // no message had ever been opened.
            ASSERT_EQ(trace.count("IMAPISession::OpenEntry"), 1)
                << "the first read opens the message";
        }
        const size_t before = trace.size();
        c.call(q);
        const size_t during = trace.size();
        // The probe: it opens the message again only if the export dropped it.
        q.GetFieldValue(u"Subject");
        // count takes a starting line and runs to the end of the trace, so the opens within the
        // export are a difference. For QN_OpenFolder one open follows `before` and the same one
        // follows `during`, giving 1 - 1 = 0 here and 1 below. For the field read after a move it
        // is 1 - 0 = 1 here and 0 below.
        EXPECT_EQ(trace.count("IMAPISession::OpenEntry", before) -
                      trace.count("IMAPISession::OpenEntry", during),
                  c.opens_during);
        EXPECT_EQ(trace.count("IMAPISession::OpenEntry", during), c.opens_after);
    }
}

TEST_F(Flags, LoggingOnTwiceLogsOnOnce) {
    Quillon q(store_);
    // Started before the first log-on, unlike in the tests above, so that the single MAPILogonEx
    // counted at the end covers both calls. The second one still has to report success.
    Trace trace(dir_);
    EXPECT_EQ(q.MailLogin(), 1);
    EXPECT_EQ(q.MailLogin(), 1);
    EXPECT_EQ(q.blnLoggedIn(), 1);
    EXPECT_EQ(trace.count("MAPILogonEx"), 1);
}

}  // namespace
}  // namespace quillon_test
