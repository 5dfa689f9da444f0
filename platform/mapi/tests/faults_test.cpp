/*
 * Checks the testing hooks around MAPI calls, which can make a chosen call fail or write calls to
 * a trace file, and the ownership rules of MAPI buffers. A fault plan names a call, which
 * occurrence of it is to fail and the code to return; the tests set a plan, make the call and look
 * at its result and out-parameters. Plan and trace are set through free functions and do not
 * belong to a fixture object, so they have to be cleared after each test. The buffer test at the
 * end needs no session and runs without the fixture.
 */
#include "ce/testing/trace.h"
#include "mapi_test_support.h"

namespace mapi_test {
namespace {

using ce::ComPtr;

class Faults : public MapiTest {
  protected:
    // Clears the plan and the trace before the base tears down, so that calls made there neither
    // fail by plan nor reach the trace. This also covers a test that an ASSERT ended early.
    void TearDown() override {
        ce::testing::set_fault_plan("");
        ce::testing::set_trace_file("");
        MapiTest::TearDown();
    }
};

// Must be the same code as in the plan text built in NamedCallsFailAsPlanned. The cast is needed
// because the value has its top bit set, which makes it a failure code and puts it outside the
// positive range of HRESULT.
constexpr HRESULT kFault = static_cast<HRESULT>(0x80040115);

// Each named call fails as planned, with its out-parameter left empty, and
// the next call of the same name works again.
TEST_F(Faults, NamedCallsFailAsPlanned) {
    ComPtr<IMAPIFolder> inbox = folder(PR_CE_IPM_INBOX_ENTRYID);
    ComPtr<IMessage> message = new_message(inbox.get(), u"m");
    std::string inbox_entry = entry_id(inbox.get());
    {
        // Writes the four UTF-16 characters of "body", 8 bytes, for the IStream::Read case, which
        // opens the property without MAPI_CREATE and so needs it to exist.
        ComPtr<IStream> body;
        ASSERT_EQ(message->OpenProperty(PR_BODY_W, nullptr, 0, MAPI_CREATE | MAPI_MODIFY,
                                        body.put_as<IUnknown>()),
                  S_OK);
        ASSERT_EQ(body->Write(u"body", 8, nullptr), S_OK);
    }
    // Each call runs twice, first to fail and then to succeed, so it obtains afresh the objects it
    // needs. Comparing "is empty" with FAILED(hr) covers both runs: empty after the failure,
    // filled after the success.
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
    };
    const Case cases[] = {
        {"IMAPIFolder::GetContentsTable",
         [&] {
             ComPtr<IMAPITable> table;
             HRESULT hr = inbox->GetContentsTable(0, table.put());
             EXPECT_EQ(!table, FAILED(hr));
             return hr;
         }},
        {"IMAPITable::QueryRows",
         [&] {
             ComPtr<IMAPITable> table;
             // This call is not affected by the plan, which names only QueryRows.
             EXPECT_EQ(inbox->GetContentsTable(0, table.put()), S_OK);
             // Starts as a non-null value so that a failing call has to clear it; a null start
             // would hide a call that leaves it alone.
             LPSRowSet rows = reinterpret_cast<LPSRowSet>(1);
             HRESULT hr = table->QueryRows(1, 0, &rows);
             RowSet owned;
             *owned.put() = rows;
             EXPECT_EQ(!rows, FAILED(hr));
             return hr;
         }},
        {"IMsgStore::OpenEntry",
         [&] {
             ComPtr<IUnknown> object;
             HRESULT hr = store_->OpenEntry(static_cast<ULONG>(inbox_entry.size()),
                                            reinterpret_cast<LPENTRYID>(inbox_entry.data()),
                                            nullptr, MAPI_MODIFY, nullptr, object.put());
             EXPECT_EQ(!object, FAILED(hr));
             return hr;
         }},
        {"IMessage::GetProps",
         [&] {
             SizedSPropTagArray<1> tags{1, {PR_SUBJECT_W}};
             ULONG count = 0;
             LPSPropValue values = nullptr;
             HRESULT hr = message->GetProps(tags.get(), MAPI_UNICODE, &count, &values);
             ce::MapiBuffer<SPropValue> owned(values);
             EXPECT_EQ(!values, FAILED(hr));
             return hr;
         }},
        {"IMessage::CreateAttach",
         [&] {
             ComPtr<IAttach> attach;
             HRESULT hr = message->CreateAttach(nullptr, 0, nullptr, attach.put());
             EXPECT_EQ(!attach, FAILED(hr));
             return hr;
         }},
        {"IStream::Read",
         [&] {
             ComPtr<IStream> body;
             EXPECT_EQ(
                 message->OpenProperty(PR_BODY_W, &IID_IStream, 0, 0, body.put_as<IUnknown>()),
                 S_OK);
             // Larger than the 8 bytes stored, so the read may come up short. The loop below
             // therefore asks only for a success code on the second run.
             char buffer[16];
             ULONG read = 0;
             return body->Read(buffer, sizeof buffer, &read);
         }},
        {"MAPIAllocateBuffer",
         [&] {
             void* block = reinterpret_cast<void*>(1);
             HRESULT hr = MAPIAllocateBuffer(16, &block);
             ce::MapiBuffer<void> owned(block);
             EXPECT_EQ(!block, FAILED(hr));
             return hr;
         }},
        {"IMAPISession::Logoff", [&] { return session_->Logoff(0, 0, 0); }},
    };
    // Logoff is the last entry in the table, so no other case runs after the session has been
    // logged off.
    for (const Case& c : cases) {
        // "#1" means the first call of that name after the plan is set. Earlier calls do not
        // count, or names already used while preparing the test would never fail here.
        ASSERT_TRUE(ce::testing::set_fault_plan(std::string(c.name) + "#1=0x80040115"));
        EXPECT_EQ(c.call(), kFault) << c.name;
        EXPECT_TRUE(SUCCEEDED(c.call())) << c.name;
    }
}

TEST_F(Faults, AFailedAllocationInsideACallFailsTheCall) {
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"m");
    SizedSPropTagArray<1> tags{1, {PR_SUBJECT_W}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    // The value array is the first block, the subject's text the second.
    for (const char* plan : {"MAPIAllocateBuffer#1=0x8007000E", "MAPIAllocateMore#1=0x8007000E"}) {
        // 0x8007000E is the value of MAPI_E_NOT_ENOUGH_MEMORY. In the second pass the value array
        // already exists when the text's block fails, and the caller must still get no pointer, as
        // it would not know to free it.
        ASSERT_TRUE(ce::testing::set_fault_plan(plan));
        EXPECT_EQ(message->GetProps(tags.get(), MAPI_UNICODE, &count, &values),
                  MAPI_E_NOT_ENOUGH_MEMORY)
            << plan;
        EXPECT_EQ(values, nullptr);
    }
}

TEST_F(Faults, TraceNamesEveryCallWithItsResultInHex) {
    std::string trace = dir_.file("trace.jsonl");
    ce::testing::set_trace_file(trace);
    ComPtr<IMAPIFolder> inbox = folder(PR_CE_IPM_INBOX_ENTRYID);
    ComPtr<IMAPITable> table;
    ASSERT_EQ(inbox->GetContentsTable(0, table.put()), S_OK);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
    RowSet owned;
    *owned.put() = rows;
    LPMAPIERROR error = nullptr;
    EXPECT_EQ(session_->GetLastError(-1, MAPI_UNICODE, &error), S_OK);
    MAPIFreeBuffer(error);
    // Called while objects are still held so that the trace line has live objects to count.
    MAPIUninitialize();
    // Ends the trace before the file is read and before MAPI is initialized again, which makes up
    // for the call above while the fixture's objects are still in use.
    ce::testing::set_trace_file("");
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    std::string lines = ce::testing::read_file(trace);
    // Looks for each line anywhere in the trace, so other calls may appear between them. No
    // message was created, so QueryRows asks for 1 row and reports a count of 0. The -1 passed to
    // GetLastError appears as 0xFFFFFFFF.
    for (const char* expected :
         {"{\"call\": \"IMsgStore::GetProps\", \"count\": 1, \"tag\": \"0x81060102\", \"result\": "
          "\"0x00000000\"}",
          "{\"call\": \"IMsgStore::OpenEntry\", \"entry_size\": 32, \"flags\": \"0x00000001\", "
          "\"result\": \"0x00000000\"}",
          "{\"call\": \"IMAPIFolder::GetContentsTable\", \"flags\": \"0x00000000\", \"result\": "
          "\"0x00000000\"}",
          "{\"call\": \"IMAPITable::QueryRows\", \"rows\": 1, \"flags\": 0, \"count\": 0, "
          "\"result\": \"0x00000000\"}",
          "{\"call\": \"IMAPISession::GetLastError\", \"code\": \"0xFFFFFFFF\", \"result\": "
          "\"0x00000000\"}",
          // The session, the store, the folder and the table are still alive.
          "{\"call\": \"MAPIUninitialize\", \"live_objects\": 4, \"result\": null}"})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
}

TEST(MapiAllocation, MoreBlocksGoWithTheirRoot) {
    void* root = nullptr;
    // A size of 0 still gives a real block, which can carry others.
    ASSERT_EQ(MAPIAllocateBuffer(0, &root), S_OK);
    ASSERT_NE(root, nullptr);
    std::vector<void*> more;
    for (ULONG size : {1u, 1000u, 0u, 100000u}) {
        void* block = nullptr;
        ASSERT_EQ(MAPIAllocateMore(size, root, &block), S_OK);
        ASSERT_NE(block, nullptr);
        // Fills each block to its full requested size, so the memory behind it has to be really
        // there.
        std::memset(block, 0xAB, size);
        more.push_back(block);
    }
    // A "more" block given on its own is no root: it cannot carry blocks.
    void* nested = reinterpret_cast<void*>(1);
    EXPECT_EQ(MAPIAllocateMore(8, more[0], &nested), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(nested, nullptr);
    EXPECT_EQ(MAPIAllocateMore(8, nullptr, &nested), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(MAPIAllocateBuffer(8, nullptr), MAPI_E_INVALID_PARAMETER);
    // Freeing the root frees them all (the leak checker sees any left).
    EXPECT_EQ(MAPIFreeBuffer(root), 0u);
    // Freeing null succeeds too, so a pointer that a failed call left empty can be freed without a
    // check.
    EXPECT_EQ(MAPIFreeBuffer(nullptr), 0u);
}

}  // namespace
}  // namespace mapi_test
