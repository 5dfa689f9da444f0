// A second process on the store file for the tests: `probe add N` creates N
// messages in Drafts, `probe subjects` prints the subjects of Drafts,
// `probe rename OLD NEW` gives the Drafts message whose subject is OLD the
// subject NEW, `probe data N` creates a Drafts message "data" whose
// PR_ATTACH_DATA_BIN is N bytes (byte i is i % 251), written through a stream.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ce/com_ptr.h"
#include "ce/internal/u16.h"
#include "ce/mapi.h"
#include "ce/mapi_buffer.h"

namespace {

// Returns the exit status 1, so that a caller can report and leave in one statement. The text goes
// to stderr, which keeps stdout for the subjects alone.
int failed(const char* step, HRESULT hr) {
    std::fprintf(stderr, "%s: 0x%08X\n", step, static_cast<unsigned>(hr));
    return 1;
}

}  // namespace

// Exit status: 0 when done, 1 when a MAPI call failed, 2 for a wrong command line, 3 when `rename`
// finds no such subject. The store file is not an argument; the tests name it in CE_STORE.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string command = argv[1];
    if (MAPIInitialize(nullptr) != S_OK) return 1;
    int status = 0;
    {
        // The inner block releases the interfaces and buffers declared in it before
        // MAPIUninitialize runs.
        ce::ComPtr<IMAPISession> session;
        ce::ComPtr<IMsgStore> store;
        ce::ComPtr<IMAPIFolder> drafts;
        HRESULT hr = MAPILogonEx(0, nullptr, nullptr, 0, session.put());
        if (hr != S_OK) return failed("MAPILogonEx", hr);
        hr = session->OpenMsgStore(0, 0, nullptr, nullptr, 0, store.put());
        if (hr != S_OK) return failed("OpenMsgStore", hr);
        SizedSPropTagArray<1> tags{1, {PR_CE_IPM_DRAFTS_ENTRYID}};
        ULONG count = 0;
        ce::MapiBuffer<SPropValue> entry;
        hr = store->GetProps(tags.get(), MAPI_UNICODE, &count, entry.put());
        // Anything but S_OK ends here, MAPI_W_ERRORS_RETURNED too, so an error value is never read
        // as the binary identifier below.
        if (hr != S_OK) return failed("GetProps", hr);
        hr =
            store->OpenEntry(entry->Value.bin.cb, reinterpret_cast<LPENTRYID>(entry->Value.bin.lpb),
                             nullptr, MAPI_MODIFY, nullptr, drafts.put_as<IUnknown>());
        if (hr != S_OK) return failed("OpenEntry", hr);
        if (command == "add" && argc == 3) {
            int n = std::atoi(argv[2]);
            // Numbers start at 0 in every run: `add 2` makes "probe 0" and "probe 1", and two runs
            // give each subject twice, which the test with two writers counts on.
            for (int i = 0; i < n && status == 0; ++i) {
                ce::ComPtr<IMessage> message;
                hr = drafts->CreateMessage(nullptr, 0, message.put());
                if (hr != S_OK) return failed("CreateMessage", hr);
                std::u16string subject = ce::to_utf16("probe " + std::to_string(i));
                SPropValue value{PR_SUBJECT_W, 0, {}};
                // The value only points at the text, so `subject` has to live until SetProps
                // returns.
                value.Value.lpszW = subject.data();
                hr = message->SetProps(1, &value, nullptr);
                if (hr != S_OK) return failed("SetProps", hr);
            }
        } else if (command == "data" && argc == 3) {
            ce::ComPtr<IMessage> message;
            hr = drafts->CreateMessage(nullptr, 0, message.put());
            if (hr != S_OK) return failed("CreateMessage", hr);
            SPropValue subject{PR_SUBJECT_W, 0, {}};
            subject.Value.lpszW = const_cast<LPWSTR>(u"data");
            hr = message->SetProps(1, &subject, nullptr);
            if (hr != S_OK) return failed("SetProps", hr);
            ce::ComPtr<IStream> stream;
            // MAPI_CREATE is needed because the new message has no such property yet.
            hr = message->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0,
                                       MAPI_CREATE | MAPI_MODIFY, stream.put_as<IUnknown>());
            if (hr != S_OK) return failed("OpenProperty", hr);
            const long size = std::atol(argv[2]);
            std::string block(4096, '\0');
            // Writes blocks of 4096 bytes and a shorter last one: 10000 bytes go as 4096, 4096 and
            // 1808. Size 0 writes nothing but still commits.
            for (long at = 0; at < size && hr == S_OK; at += 4096) {
                const ULONG n = static_cast<ULONG>(std::min<long>(4096, size - at));
                // The pattern follows the position in the whole value, not in the block: the
                // second block starts with 4096 % 251 = 80. As 251 does not divide 4096, swapped
                // or repeated neighbouring blocks would show.
                for (ULONG i = 0; i < n; ++i) block[i] = static_cast<char>((at + i) % 251);
                hr = stream->Write(block.data(), n, nullptr);
            }
            // Commits only when every write succeeded; otherwise the code of the failed write is
            // the one reported.
            if (hr == S_OK) hr = stream->Commit(0);
            if (hr != S_OK) return failed("IStream", hr);
        } else if (command == "rename" && argc == 4) {
            ce::ComPtr<IMAPITable> table;
            hr = drafts->GetContentsTable(0, table.put());
            if (hr != S_OK) return failed("GetContentsTable", hr);
            // The order here fixes the indexes used below: lpProps[0] is the subject, lpProps[1]
            // the entry identifier.
            SizedSPropTagArray<2> columns{2, {PR_SUBJECT_W, PR_ENTRYID}};
            table->SetColumns(columns.get(), 0);
            const std::u16string old_subject = ce::to_utf16(argv[2]);
            std::u16string new_subject = ce::to_utf16(argv[3]);
            status = 3;  // until the message is found
            for (;;) {
                LPSRowSet rows = nullptr;
                hr = table->QueryRows(1, 0, &rows);
                if (hr != S_OK) return failed("QueryRows", hr);
                // Kept aside because the loop's end test needs it after the row set is freed.
                const ULONG n = rows->cRows;
                // Compares the text, not the pointers, since `old_subject` is a string object.
                if (n && rows->aRow[0].lpProps[0].Value.lpszW == old_subject) {
                    // `id` refers into the row's block, so the message must be opened before that
                    // block is freed below.
                    const SBinary& id = rows->aRow[0].lpProps[1].Value.bin;
                    ce::ComPtr<IMessage> message;
                    hr = store->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr,
                                          MAPI_MODIFY, nullptr, message.put_as<IUnknown>());
                    SPropValue value{PR_SUBJECT_W, 0, {}};
                    value.Value.lpszW = new_subject.data();
                    // If opening failed, its code is kept and reported in place of one from
                    // SetProps.
                    if (hr == S_OK) hr = message->SetProps(1, &value, nullptr);
                    status = hr == S_OK ? 0 : failed("rename", hr);
                }
                // The properties are a block of their own, reached only through the row set, so
                // they are freed first.
                if (n) MAPIFreeBuffer(rows->aRow[0].lpProps);
                MAPIFreeBuffer(rows);
                // Stops at the end of the table, with 3 still in `status`, or after the first
                // match, whether its rename worked or not. Later messages with the same subject
                // stay as they are.
                if (!n || status != 3) break;
            }
        } else if (command == "subjects") {
            ce::ComPtr<IMAPITable> table;
            hr = drafts->GetContentsTable(0, table.put());
            if (hr != S_OK) return failed("GetContentsTable", hr);
            SizedSPropTagArray<1> columns{1, {PR_SUBJECT_W}};
            table->SetColumns(columns.get(), 0);
            for (;;) {
                LPSRowSet rows = nullptr;
                hr = table->QueryRows(1, 0, &rows);
                if (hr != S_OK) return failed("QueryRows", hr);
                // A row set without rows ends the listing; an empty folder prints nothing and
                // exits with 0.
                ULONG n = rows->cRows;
                if (n)
                    std::printf("%s\n", ce::to_utf8(rows->aRow[0].lpProps[0].Value.lpszW).c_str());
                if (n) MAPIFreeBuffer(rows->aRow[0].lpProps);
                MAPIFreeBuffer(rows);
                if (!n) break;
            }
        } else {
            // Also reached by a known command with the wrong number of arguments, such as `add`
            // without a count.
            status = 2;
        }
        session->Logoff(0, 0, 0);
    }
    MAPIUninitialize();
    return status;
}
