// Per-call costs of what the mail library does for each message and field it
// reads, in nanoseconds per call: the layer's GetProps of one property on an
// open message, QueryRows(1) on a folder's contents table, SysAllocStringLen
// of a field's text, and QN_GetFieldValue on the message the library holds.
// Google Benchmark chooses the number of calls and prints the figures.
//
// Run by hand: build/bench/quillon_call_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/mail_fixture.h"
#include "ce/com_ptr.h"
#include "ce/mapi.h"
#include "ce/mapi_buffer.h"
#include "ce/oleauto.h"

namespace {

using ce::ComPtr;
namespace tags = quillon_test::tags;

constexpr int kMessages = 1000;

void check(HRESULT hr, const char* what) {
    if (hr == S_OK) return;
    std::fprintf(stderr, "quillon_call_bench: %s failed: 0x%08X\n", what,
                 static_cast<unsigned>(hr));
    std::exit(1);
}

// The store every case reads, made once: kMessages messages in the Inbox of
// the default store, which CE_STORE names.
const std::string& store_path() {
    static const ce::testing::TempDir dir;
    static const std::string path = [] {
        quillon_test::Json inbox = quillon_test::Json::array();
        for (int i = 0; i < kMessages; ++i) {
            const std::string n = std::to_string(i);
            inbox.push_back(quillon_test::mail_message(
                {{tags::kSenderAddress, "sender" + n + "@example.org"},
                 {tags::kSubject, "Subject of message " + n},
                 {tags::kDeliveryTime, "2002-05-17T09:30:00Z"},
                 {tags::kFlags, 1}},
                quillon_test::Json::array(
                    {quillon_test::recipient(1, "to" + n + "@example.org")})));
        }
        std::string made = quillon_test::build_store(dir, quillon_test::mail_fixture(inbox));
        setenv("CE_STORE", made.c_str(), 1);
        return made;
    }();
    return path;
}

// A session on the store with its Inbox open, as the mail library holds it.
class Inbox {
  public:
    Inbox() {
        store_path();
        check(MAPIInitialize(nullptr), "MAPIInitialize");
        check(MAPILogonEx(0, nullptr, nullptr, 0, session_.put()), "MAPILogonEx");
        check(session_->OpenMsgStore(0, 0, nullptr, nullptr, 0, store_.put()), "OpenMsgStore");
        SizedSPropTagArray<1> tag{1, {PR_CE_IPM_INBOX_ENTRYID}};
        ULONG count = 0;
        ce::MapiBuffer<SPropValue> entry;
        if (store_->GetProps(tag.get(), MAPI_UNICODE, &count, entry.put()) != S_OK)
            check(MAPI_E_NOT_FOUND, "IMsgStore::GetProps");
        check(store_->OpenEntry(entry->Value.bin.cb,
                                reinterpret_cast<LPENTRYID>(entry->Value.bin.lpb), nullptr,
                                MAPI_BEST_ACCESS, nullptr, folder_.put_as<IUnknown>()),
              "IMsgStore::OpenEntry");
    }
    ~Inbox() {
        folder_.reset();
        store_.reset();
        if (session_) session_->Logoff(0, 0, 0);
        session_.reset();
        MAPIUninitialize();
    }
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // A fresh contents table with the columns the mail library asks for.
    ComPtr<IMAPITable> contents() const {
        ComPtr<IMAPITable> table;
        check(folder_->GetContentsTable(0, table.put()), "GetContentsTable");
        SizedSPropTagArray<2> columns{2, {PR_ENTRYID, PR_MESSAGE_FLAGS}};
        check(table->SetColumns(columns.get(), 0), "SetColumns");
        return table;
    }

    // The first message of the Inbox, open.
    ComPtr<IMessage> first_message() const {
        ComPtr<IMAPITable> table = contents();
        LPSRowSet rows = nullptr;
        check(table->QueryRows(1, 0, &rows), "QueryRows");
        ce::MapiBuffer<SRowSet> set(rows);
        if (set->cRows != 1) check(MAPI_E_NOT_FOUND, "QueryRows");
        ce::MapiBuffer<SPropValue> values(set->aRow[0].lpProps);
        const SBinary& entry = values->Value.bin;
        ComPtr<IMessage> message;
        check(session_->OpenEntry(entry.cb, reinterpret_cast<LPENTRYID>(entry.lpb), nullptr,
                                  MAPI_BEST_ACCESS, nullptr, message.put_as<IUnknown>()),
              "IMAPISession::OpenEntry");
        return message;
    }

  private:
    ComPtr<IMAPISession> session_;
    ComPtr<IMsgStore> store_;
    ComPtr<IMAPIFolder> folder_;
};

void GetPropsOfOneProperty(benchmark::State& state) {
    Inbox inbox;
    ComPtr<IMessage> message = inbox.first_message();
    SizedSPropTagArray<1> subject{1, {PR_SUBJECT_W}};
    for (auto _ : state) {
        ULONG count = 0;
        LPSPropValue values = nullptr;
        check(message->GetProps(subject.get(), MAPI_UNICODE, &count, &values), "GetProps");
        benchmark::DoNotOptimize(values);
        MAPIFreeBuffer(values);
    }
}
BENCHMARK(GetPropsOfOneProperty);

// Each call reads the next row; a table read to its end is replaced.
void QueryRowsOfOne(benchmark::State& state) {
    Inbox inbox;
    ComPtr<IMAPITable> table = inbox.contents();
    for (auto _ : state) {
        LPSRowSet rows = nullptr;
        check(table->QueryRows(1, 0, &rows), "QueryRows");
        const ULONG read = rows->cRows;
        for (ULONG i = 0; i < read; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
        MAPIFreeBuffer(rows);
        if (read == 0) {
            state.PauseTiming();
            table = inbox.contents();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(QueryRowsOfOne);

void SysAllocStringLenOfAField(benchmark::State& state) {
    static const char16_t kText[] = u"Subject of message 1234, as long as most";
    for (auto _ : state) {
        BSTR text = SysAllocStringLen(kText, sizeof kText / sizeof kText[0] - 1);
        benchmark::DoNotOptimize(text);
        SysFreeString(text);
    }
}
BENCHMARK(SysAllocStringLenOfAField);

// The message is loaded by the first call; the calls timed read what the
// library holds of it ("Date" is written from the held time at each call).
void GetFieldValueOfTheHeldMessage(benchmark::State& state, const char16_t* name) {
    quillon_test::LoggedOn on(store_path());
    auto get_field = on.q.library().get<BSTR(const char16_t*)>("QN_GetFieldValue");
    SysFreeString(get_field(name));
    for (auto _ : state) {
        BSTR value = get_field(name);
        benchmark::DoNotOptimize(value);
        SysFreeString(value);
    }
}
BENCHMARK_CAPTURE(GetFieldValueOfTheHeldMessage, Subject, u"Subject");
BENCHMARK_CAPTURE(GetFieldValueOfTheHeldMessage, Date, u"Date");

}  // namespace

BENCHMARK_MAIN();
