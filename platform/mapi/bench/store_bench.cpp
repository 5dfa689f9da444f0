// Figures of the message store, printed for people (run by hand):
//
//  1. Peak memory of streaming a 200 MB attachment in (4096-byte writes) and
//     out (4096-byte reads), above the process's resident size before.
//  2. For a folder of 10,000 messages: opening each message and reading its
//     six properties (one GetProps each) and its recipients through the
//     interface, beside plain SQLite queries reading the same values from
//     the same file.
//
// Usage: cemapi_bench [MESSAGES] [ATTACHMENT_MB]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ce/com_ptr.h"
#include "ce/mapi.h"
#include "ce/mapi_buffer.h"
#include "ce/testing/temp_dir.h"
#include "store/default_store.h"
#include "store/packed_props.h"
#include "store/store_file.h"

namespace {

using Clock = std::chrono::steady_clock;
using ce::ComPtr;
namespace store = ce::mapi::store;

// The number, in kB, on the line of /proc/self/status that starts with `field`, or -1 when no line
// does. `field` includes the colon; atol then skips the blanks and stops at the unit, so "VmRSS:
// 5120 kB" gives 5120.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

// Ends the program on any result but the two let through. MAPI_W_ERRORS_RETURNED passes because
// GetProps gives it when a property could not be given, which need not stop a run.
void check(HRESULT hr, const char* what) {
    if (hr == S_OK || hr == MAPI_W_ERRORS_RETURNED) return;
    std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
    std::exit(1);
}

// The store's property `tag` gives the folder's entry identifier, which OpenEntry turns into the
// folder. The identifier's bytes lie in the block that `entry` owns, so `entry` must live until
// OpenEntry returns.
ComPtr<IMAPIFolder> open_folder(IMsgStore* msg_store, ULONG tag) {
    SizedSPropTagArray<1> tags{1, {tag}};
    ULONG count = 0;
    ce::MapiBuffer<SPropValue> entry;
    check(msg_store->GetProps(tags.get(), MAPI_UNICODE, &count, entry.put()), "GetProps");
    ComPtr<IMAPIFolder> folder;
    check(
        msg_store->OpenEntry(entry->Value.bin.cb, reinterpret_cast<LPENTRYID>(entry->Value.bin.lpb),
                             nullptr, MAPI_MODIFY, nullptr, folder.put_as<IUnknown>()),
        "OpenEntry");
    return folder;
}

// Writes and reads through one attachment object. Neither it nor the message gets SaveChanges, so
// the reading part relies on the stream's own Commit. The high-water mark is not reset between the
// two parts, so the one peak covers both.
void bench_memory(IMsgStore* msg_store, uint64_t megabytes) {
    ComPtr<IMAPIFolder> drafts = open_folder(msg_store, PR_CE_IPM_DRAFTS_ENTRYID);
    ComPtr<IMessage> message;
    check(drafts->CreateMessage(nullptr, 0, message.put()), "CreateMessage");
    ComPtr<IAttach> attach;
    check(message->CreateAttach(nullptr, 0, nullptr, attach.put()), "CreateAttach");

    // Start the high-water mark afresh at the current resident size.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    long baseline = status_kb("VmRSS:");
    // A multiple of the 4096-byte buffer, so the writes end exactly at `total`: 200 MB is
    // 209,715,200 bytes, or 51,200 writes.
    uint64_t total = megabytes * 1024 * 1024;
    std::vector<char> buffer(4096);
    auto start = Clock::now();
    {
        ComPtr<IStream> in;
        check(attach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                   in.put_as<IUnknown>()),
              "OpenProperty");
        for (uint64_t done = 0; done < total; done += buffer.size()) {
            // The first byte carries the low 8 bits of the block's number (0, 1 ... 255, 0 ...),
            // so neighbouring blocks differ.
            buffer[0] = static_cast<char>(done >> 12);
            check(in->Write(buffer.data(), static_cast<ULONG>(buffer.size()), nullptr), "Write");
        }
        check(in->Commit(0), "Commit");
    }
    auto written = Clock::now();
    uint64_t read_total = 0;
    {
        ComPtr<IStream> out;
        check(attach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, out.put_as<IUnknown>()),
              "OpenProperty");
        ULONG got = 0;
        // A read that does not fill the buffer ends the loop. As the length written is a multiple
        // of 4096, the end shows as one more read of 0 bytes; the printed byte count tells whether
        // everything came back.
        do {
            check(out->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got), "Read");
            read_total += got;
        } while (got == buffer.size());
    }
    auto read = Clock::now();
    long peak = status_kb("VmHWM:");
    std::printf("stream %llu MB in:  %.2f s\n", static_cast<unsigned long long>(megabytes),
                std::chrono::duration<double>(written - start).count());
    std::printf("stream %llu MB out: %.2f s (%llu bytes)\n",
                static_cast<unsigned long long>(megabytes),
                std::chrono::duration<double>(read - written).count(),
                static_cast<unsigned long long>(read_total));
    std::printf(
        "peak memory above baseline: %.1f MB (baseline %.1f MB, peak %.1f MB; goal: under 16 MB)\n",
        (peak - baseline) / 1024.0, baseline / 1024.0, peak / 1024.0);
}

// Widens each char to one UTF-16 unit, which is right for ASCII only; the callers here pass
// nothing else.
std::u16string text16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Fills the inbox through the store's own classes, not through the interface. The inbox's row id
// is not known beforehand, so its entry identifier is read from the store object, decoded and
// located in the file.
void fill_folder(const std::string& path, int messages) {
    store::StoreFile::create(path, [&](store::StoreFile& file) {
        store::fill_default_store(file);
        int64_t store_id = file.default_store();
        store::Prop inbox_entry;
        file.get_prop({store::Kind::Store, store_id, store_id}, PR_CE_IPM_INBOX_ENTRYID,
                      inbox_entry, 64);
        int64_t inbox = file.locate(*store::decode_entry_id(inbox_entry.bytes))->id;
        // A text property is handed over as the raw bytes of its UTF-16 units, without a
        // terminating zero: "SMTP" becomes 8 bytes.
        auto bytes = [](const std::u16string& text) {
            return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        };
        for (int i = 0; i < messages; ++i) {
            store::ObjectKey key{store::Kind::Message, file.create_message(inbox), store_id};
            std::string n = std::to_string(i);
            file.set_prop(
                key, {PR_SENDER_EMAIL_ADDRESS_W, 0, bytes(text16("sender" + n + "@example.org"))});
            file.set_prop(key, {PR_SENDER_NAME_W, 0, bytes(text16("Sender " + n))});
            file.set_prop(key, {PR_MESSAGE_DELIVERY_TIME, 126000000000000000LL + i, {}});
            file.set_prop(key, {PR_SUBJECT_W, 0, bytes(text16("Subject of message " + n))});
            file.set_prop(key, {PR_HASATTACH, i % 3 == 0, {}});
            file.set_prop(key, {PR_MESSAGE_FLAGS, i % 2, {}});
            // 4000 bytes of body that neither side of the comparison asks for.
            file.set_prop(key, {PR_BODY_W, 0, bytes(text16(std::string(2000, 'b')))});
            std::vector<std::vector<store::Prop>> recipients;
            for (int r = 0; r < 2; ++r)
                recipients.push_back(
                    {{PR_RECIPIENT_TYPE, r + 1, {}},
                     {PR_ADDRTYPE_W, 0, bytes(u"SMTP")},
                     {PR_EMAIL_ADDRESS_W, 0, bytes(text16("to" + n + "@example.org"))}});
            file.add_recipients(key.id, std::move(recipients));
        }
    });
}

// The mail library's load of one message: six GetProps and the recipient
// table read a row at a time.
size_t read_message(IMAPISession* session, SBinary& entry) {
    static const ULONG kSix[] = {PR_SENDER_EMAIL_ADDRESS_W,
                                 PR_SENDER_NAME_W,
                                 PR_MESSAGE_DELIVERY_TIME,
                                 PR_SUBJECT_W,
                                 PR_HASATTACH,
                                 PR_MESSAGE_FLAGS};
    size_t bytes = 0;
    ComPtr<IMessage> message;
    check(session->OpenEntry(entry.cb, reinterpret_cast<LPENTRYID>(entry.lpb), nullptr,
                             MAPI_BEST_ACCESS, nullptr, message.put_as<IUnknown>()),
          "OpenEntry");
    // `value` lives for one turn, so each property's block is freed before the next is asked for.
    // `bytes` adds up the number of values, not their size.
    for (ULONG tag : kSix) {
        SizedSPropTagArray<1> tags{1, {tag}};
        ULONG count = 0;
        ce::MapiBuffer<SPropValue> value;
        check(message->GetProps(tags.get(), MAPI_UNICODE, &count, value.put()), "GetProps");
        bytes += count;
    }
    ComPtr<IMAPITable> recipients;
    check(message->GetRecipientTable(0, recipients.put()), "GetRecipientTable");
    // fill_folder gives recipients no display name, so this asks for a column the packed rows were
    // not given, and the two printed value counts need not agree.
    SizedSPropTagArray<4> columns{
        4, {PR_DISPLAY_NAME_W, PR_EMAIL_ADDRESS_W, PR_RECIPIENT_TYPE, PR_ADDRTYPE_W}};
    check(recipients->SetColumns(columns.get(), 0), "SetColumns");
    // Ends at the first empty row set, so two recipients take three QueryRows calls. The empty set
    // is a block too and is freed before the loop is left.
    for (;;) {
        LPSRowSet rows = nullptr;
        check(recipients->QueryRows(1, 0, &rows), "QueryRows");
        ULONG n = rows->cRows;
        // Each row's values are a block of their own, freed before the row set because the set
        // holds the pointer to them.
        for (ULONG i = 0; i < n; ++i) {
            bytes += rows->aRow[i].cValues;
            MAPIFreeBuffer(rows->aRow[i].lpProps);
        }
        MAPIFreeBuffer(rows);
        if (!n) break;
    }
    return bytes;
}

// The values a query gives for a message, each copied out as a reader would.
size_t read_values(sqlite3_stmt* query, int64_t id) {
    size_t values = 0;
    std::string copy;
    sqlite3_bind_int64(query, 1, id);
    while (sqlite3_step(query) == SQLITE_ROW) {
        // SQLite's blob pointer lasts only until the next step or reset, hence the copy. A value
        // that is not a blob, such as an integer, is counted without one.
        if (sqlite3_column_type(query, 3) == SQLITE_BLOB)
            copy.assign(static_cast<const char*>(sqlite3_column_blob(query, 3)),
                        sqlite3_column_bytes(query, 3));
        ++values;
    }
    // A statement that has been stepped takes no new binding until it is reset, so the next
    // message's id depends on this.
    sqlite3_reset(query);
    return values;
}

// The values of a message's recipients, each packed into its row, copied
// out as a reader would.
size_t read_packed_values(sqlite3_stmt* query, int64_t id) {
    size_t values = 0;
    std::string copy;
    sqlite3_bind_int64(query, 1, id);
    while (sqlite3_step(query) == SQLITE_ROW) {
        // The reader is given SQLite's own bytes, which last only until the next step, so it is
        // used up within this turn.
        store::PackedReader reader({static_cast<const char*>(sqlite3_column_blob(query, 1)),
                                    static_cast<size_t>(sqlite3_column_bytes(query, 1))});
        for (store::PropView prop; reader.next(prop); ++values) copy.assign(prop.bytes);
    }
    sqlite3_reset(query);
    return values;
}

// The same values read with plain SQLite: one query for the six
// properties, one for the recipients.
size_t read_plain(sqlite3_stmt* six, sqlite3_stmt* recipients, int64_t id) {
    return read_values(six, id) + read_packed_values(recipients, id);
}

// Times three stretches: walking the contents table, loading each message through the interface,
// and reading with plain SQLite. Each side has its list of messages before its loading starts, so
// the final ratio compares the loading alone.
void bench_open(IMAPISession* session, IMsgStore* msg_store, const std::string& path,
                int messages) {
    ComPtr<IMAPIFolder> inbox = open_folder(msg_store, PR_CE_IPM_INBOX_ENTRYID);
    ComPtr<IMAPITable> contents;
    check(inbox->GetContentsTable(0, contents.put()), "GetContentsTable");
    SizedSPropTagArray<2> columns{2, {PR_ENTRYID, PR_MESSAGE_FLAGS}};
    check(contents->SetColumns(columns.get(), 0), "SetColumns");
    std::vector<std::string> entries;
    auto start = Clock::now();
    for (;;) {
        LPSRowSet rows = nullptr;
        check(contents->QueryRows(1, 0, &rows), "QueryRows");
        ULONG n = rows->cRows;
        if (n) {
            // `bin` points into the row's block, so the identifier is copied into `entries` before
            // that block is freed.
            const SBinary& bin = rows->aRow[0].lpProps[0].Value.bin;
            entries.emplace_back(reinterpret_cast<const char*>(bin.lpb), bin.cb);
            MAPIFreeBuffer(rows->aRow[0].lpProps);
        }
        MAPIFreeBuffer(rows);
        if (!n) break;
    }
    auto walked = Clock::now();
    size_t through_interface = 0;
    for (std::string& entry : entries) {
        SBinary bin{static_cast<ULONG>(entry.size()), reinterpret_cast<LPBYTE>(entry.data())};
        through_interface += read_message(session, bin);
    }
    auto opened = Clock::now();

    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* ids = nullptr;
    sqlite3_stmt* six = nullptr;
    sqlite3_stmt* recipients = nullptr;
    // Finds the inbox without its entry identifier: it is the folder of the message with the
    // lowest id, as fill_folder ran before bench_memory created its draft.
    sqlite3_prepare_v2(
        db,
        "SELECT m.id FROM messages m JOIN folders f ON f.id = m.folder WHERE f.parent IS NOT NULL "
        "AND m.folder = (SELECT folder FROM messages ORDER BY id LIMIT 1) ORDER BY m.position",
        -1, &ids, nullptr);
    // The pid list must name the same six properties as kSix in read_message, or the two sides
    // would do different work. read_values takes the value from column 3, so the column order
    // matters too.
    sqlite3_prepare_v2(
        db,
        "SELECT p.pid, p.type, p.size, p.value FROM props p "
        "WHERE p.kind = 5 AND p.owner = ?1 AND p.pid IN (3103, 3098, 3590, 55, 3611, 3591)",
        -1, &six, nullptr);
    sqlite3_prepare_v2(db, "SELECT id, props FROM recipients WHERE message = ?1 ORDER BY id", -1,
                       &recipients, nullptr);
    std::vector<int64_t> message_ids;
    while (sqlite3_step(ids) == SQLITE_ROW) message_ids.push_back(sqlite3_column_int64(ids, 0));
    // Preparing the statements and listing the ids stay outside the plain time, as the table walk
    // stays outside the interface's.
    auto plain_start = Clock::now();
    size_t plain = 0;
    for (int64_t id : message_ids) plain += read_plain(six, recipients, id);
    auto plain_end = Clock::now();
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    sqlite3_finalize(ids);
    sqlite3_finalize(six);
    sqlite3_finalize(recipients);
    sqlite3_close(db);

    double walk_s = std::chrono::duration<double>(walked - start).count();
    double mapi_s = std::chrono::duration<double>(opened - walked).count();
    double plain_s = std::chrono::duration<double>(plain_end - plain_start).count();
    std::printf(
        "contents table of %zu messages, one QueryRows(1) per row: %.3f s (%.1f us per row)\n",
        entries.size(), walk_s, walk_s * 1e6 / static_cast<double>(entries.size()));
    std::printf(
        "open + 6 GetProps + recipients, through the interface: %.3f s (%.1f us per message, %zu "
        "values)\n",
        mapi_s, mapi_s * 1e6 / static_cast<double>(entries.size()), through_interface);
    std::printf(
        "the same values with plain SQLite:                    %.3f s (%.1f us per message, %zu "
        "values)\n",
        plain_s, plain_s * 1e6 / static_cast<double>(message_ids.size()), plain);
    // A ratio of whole times, so it compares like with like only when both sides went through the
    // same number of messages; 1.5 s beside 1.0 s prints 1.50x.
    std::printf("interface / plain SQLite: %.2fx (goal: within 2x)\n", mapi_s / plain_s);
    (void)messages;
}

}  // namespace

int main(int argc, char** argv) {
    int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
    ce::testing::TempDir dir;
    std::string path = dir.file("store.db");
    auto filled = Clock::now();
    fill_folder(path, messages);
    std::printf("made a store of %d messages in %.2f s\n", messages,
                std::chrono::duration<double>(Clock::now() - filled).count());
    // Set before MAPIInitialize and the logon, so that the session works on the store just filled,
    // the same file that bench_open reads with SQLite.
    setenv("CE_STORE", path.c_str(), 1);
    check(MAPIInitialize(nullptr), "MAPIInitialize");
    {
        // The inner block releases the session and the store before MAPIUninitialize runs.
        ComPtr<IMAPISession> session;
        check(MAPILogonEx(0, nullptr, nullptr, 0, session.put()), "MAPILogonEx");
        ComPtr<IMsgStore> msg_store;
        check(session->OpenMsgStore(0, 0, nullptr, nullptr, 0, msg_store.put()), "OpenMsgStore");
        bench_memory(msg_store.get(), megabytes);
        bench_open(session.get(), msg_store.get(), path, messages);
        session->Logoff(0, 0, 0);
    }
    MAPIUninitialize();
    return 0;
}
