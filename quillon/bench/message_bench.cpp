// Reading and composing through QUILLON.dll's exports, with figures printed:
//  - "From", "Subject" and "Date" of every message of a 10,000-message
//    folder, beside one plain SQLite query of the same stored values
//    (goal: the exports within 3x of the query);
//  - "Subject" of 2,000 messages, each marked read or unread once read (a
//    commit each), beside reading alone;
//  - "Body" of a 10 MB body;
//  - attaching a 200 MB file and saving it again, with the peak memory
//    above the baseline (goal: under 16 MB), beside cp of the same file
//    (goal: each at least half of cp's rate).
//
// Run by hand: build/bench/quillon_message_bench [repetitions [fields|body|attachment]]
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "../tests/mail_fixture.h"
#include "ce/bstr.h"
#include "ce/testing/process.h"
#include "ce/testing/temp_dir.h"

namespace {

using quillon_test::Json;
using quillon_test::LoggedOn;
namespace tags = quillon_test::tags;

constexpr int kMessages = 10000;
constexpr size_t kBodyBytes = 10u << 20;
constexpr size_t kAttachmentBytes = 200u << 20;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "quillon_message_bench: %s\n", why.c_str());
    std::exit(1);
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median of `repetitions` runs of `body`, in milliseconds.
double median_ms(int repetitions, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(milliseconds_since(start));
    }
    return median(std::move(times));
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

// Runs `body` and gives how far the resident memory rose above what it was
// before, in MB: memory freed before is given back and the peak mark reset
// first, so that an earlier run does not hide this one's peak.
double peak_rise_mb(const std::function<void()>& body) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long baseline = status_kb("VmRSS");
    body();
    return (status_kb("VmHWM") - baseline) / 1024.0;
}

// The stored values the exports read for "From", "Subject" and "Date", by
// one query over the store file: address and subject as UTF-16 text, the
// delivery time as its FILETIME count.
struct Row {
    std::u16string from, subject;
    int64_t delivered;
};

std::vector<Row> query_directly(const std::string& store) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail("cannot open the store file");
    const char* sql = R"sql(
        SELECT (SELECT p.value FROM props p WHERE p.kind = 5 AND p.owner = m.id AND p.pid = 3103),
               (SELECT p.value FROM props p WHERE p.kind = 5 AND p.owner = m.id AND p.pid = 55),
               (SELECT p.value FROM props p WHERE p.kind = 5 AND p.owner = m.id AND p.pid = 3590)
        FROM messages m
        WHERE m.folder = (SELECT folder FROM messages GROUP BY folder ORDER BY count(*) DESC LIMIT 1)
        ORDER BY m.position)sql";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    std::vector<Row> rows;
    auto text = [&](int column) {
        const void* bytes = sqlite3_column_blob(statement, column);
        std::u16string out(static_cast<size_t>(sqlite3_column_bytes(statement, column)) / 2, u'\0');
        if (!out.empty()) std::memcpy(out.data(), bytes, out.size() * 2);
        return out;
    };
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.push_back({text(0), text(1), sqlite3_column_int64(statement, 2)});
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::string many_messages() {
    Json inbox = Json::array();
    for (int i = 0; i < kMessages; ++i) {
        const std::string n = std::to_string(i);
        inbox.push_back(quillon_test::mail_message(
            {{tags::kSenderAddress, "sender" + n + "@example.org"},
             {tags::kSenderName, "Sender " + n},
             {tags::kDeliveryTime, "2002-05-17T09:30:00Z"},
             {tags::kSubject, "Subject of message " + n},
             {tags::kHasAttach, false},
             {tags::kFlags, 1}},
            Json::array({quillon_test::recipient(1, "to" + n + "@example.org")})));
    }
    return quillon_test::mail_fixture(inbox);
}

void fields_of_every_message(const ce::testing::TempDir& dir, int repetitions) {
    const std::string store = quillon_test::build_store(dir, many_messages(), "many.db");
    size_t direct_rows = 0;
    LoggedOn on(store);
    int32_t read = 0;
    const double listing = median_ms(1, [&] { on.q.GetFirstMessage(); });
    // The query and the exports run in pairs, one right after the other, and
    // the ratio is the median of the pairs' own: this machine's speed drifts
    // by a third from one moment to the next.
    // The exports are found once, as a host finds them (ctypes keeps what
    // it looked up; the device's program binds each declared export at its
    // first call); each text is taken over and freed, as a host does.
    const auto& library = on.q.library();
    auto find_message = library.get<int32_t(int32_t)>("QN_FindMessage");
    auto next_message = library.get<int32_t()>("QN_GetNextMessage");
    auto field = [get = library.get<BSTR(const char16_t*)>("QN_GetFieldValue")](
                     const char16_t* name) { return quillon_test::take(get(name)).given; };
    std::vector<double> directs, walks, ratios;
    for (int i = 0; i < repetitions; ++i) {
        directs.push_back(median_ms(1, [&] { direct_rows = query_directly(store).size(); }));
        walks.push_back(median_ms(1, [&] {
            read = 0;
            for (int32_t more = find_message(1); more; more = next_message()) {
                const bool given = field(u"From") && field(u"Subject") && field(u"Date");
                read += given ? 1 : 0;
            }
        }));
        ratios.push_back(walks.back() / directs.back());
    }
    const double direct = median(directs);
    const double exports = median(walks);
    // Where the time goes: opening and caching each message (its first
    // field), and the date text of a message already cached.
    const double loads = median_ms(repetitions, [&] {
        for (int32_t more = on.q.FindMessage(1); more; more = on.q.GetNextMessage())
            on.q.GetFieldValue(u"ID");
    });
    const double dates = median_ms(repetitions, [&] {
        for (int i = 0; i < kMessages; ++i) on.q.GetFieldValue(u"Date");
    });
    if (read != kMessages || direct_rows != static_cast<size_t>(kMessages))
        fail("read " + std::to_string(read) + " and " + std::to_string(direct_rows) + " messages");
    std::printf("From, Subject and Date of %d messages, median of %d\n", kMessages, repetitions);
    std::printf(
        "  through the exports:  %9.1f ms (%.1f us per message; listing them first: %.1f ms)\n",
        exports, exports * 1000.0 / kMessages, listing);
    std::printf("    of which loading each message: %.1f ms; the date texts: %.1f ms\n", loads,
                dates);
    std::printf("  plain SQLite query:   %9.1f ms\n", direct);
    std::printf("  ratio:                %9.2fx, median of the pairs (goal: within 3x)\n",
                median(ratios));

    // A walk that changes each message it reads starts a new snapshot at
    // every step, so nothing read ahead for the next message lasts; it
    // should cost its commits, not a run read for nothing at every step.
    constexpr int kMarked = 2000;
    int32_t marked = 0;
    const double marking = median_ms(repetitions, [&] {
        marked = 0;
        for (int32_t more = on.q.FindMessage(1); more && marked < kMarked;
             more = on.q.GetNextMessage()) {
            on.q.GetFieldValue(u"Subject");
            marked += on.q.SetReadFlag(marked % 2);
        }
    });
    if (marked != kMarked) fail("marked " + std::to_string(marked) + " messages");
    std::printf("Subject of %d messages, each then marked read or unread (a commit each)\n",
                kMarked);
    std::printf("  %.1f us a message, beside %.1f us to read one without marking\n",
                marking * 1000.0 / kMarked, loads * 1000.0 / kMessages);
}

void large_body(const ce::testing::TempDir& dir, int repetitions) {
    const std::string body(kBodyBytes / 2, 'b');
    const std::string store = quillon_test::build_store(
        dir,
        quillon_test::mail_fixture(
            Json::array({quillon_test::mail_message({{tags::kBody, body}, {tags::kFlags, 1}})})),
        "body.db");
    LoggedOn on(store);
    // The export is called as the host calls it; the BSTR is measured and
    // freed without a copy, so the peak is the library's alone.
    auto get_field = on.q.library().get<BSTR(const char16_t*)>("QN_GetFieldValue");
    on.q.GetFieldValue(u"ID");  // loads the message first
    size_t length = 0;
    double rise = 0;
    // Only the call and the BSTR's release are timed, not the peak's
    // bookkeeping around them.
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i)
        rise = peak_rise_mb([&] {
            const auto start = std::chrono::steady_clock::now();
            {
                ce::UniqueBstr text(get_field(u"Body"));
                length = text ? text.length() : 0;
            }
            times.push_back(milliseconds_since(start));
        });
    const double time = median(std::move(times));
    if (length != body.size())
        fail("the body came back with " + std::to_string(length) + " characters");
    std::printf(
        "\"Body\" of %zu MB: %.1f ms (%.0f MB/s; goal: at least 500 MB/s), peak %.1f MB above "
        "the baseline (goal: at most twice the text, %zu MB)\n",
        kBodyBytes >> 20, time, (kBodyBytes >> 20) * 1000.0 / time, rise, 2 * (kBodyBytes >> 20));
}

void large_attachment(const ce::testing::TempDir& dir) {
    const std::string path = dir.file("large.bin");
    {
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
        for (size_t written = 0; written < kAttachmentBytes; written += block.size()) out << block;
    }
    const std::string store =
        quillon_test::build_store(dir, quillon_test::mail_fixture(Json::array()), "large.db");
    LoggedOn on(store);
    const std::u16string device = quillon_test::device_path(path);
    int32_t created = 0;
    double attach_ms = 0;
    const double attach_rise = peak_rise_mb([&] {
        const auto start = std::chrono::steady_clock::now();
        created = on.q.CreateMessage(u"a@example.org", u"", u"", u"large", nullptr, device.c_str(),
                                     u"", u"Inbox");
        attach_ms = milliseconds_since(start);
    });
    if (created != 1) fail("the attachment was not made");

    // The yardstick: the same file copied by cp, in this run.
    const auto cp_start = std::chrono::steady_clock::now();
    if (ce::testing::run({"/bin/cp", path, dir.file("copied.bin")}).status != 0) fail("cp failed");
    const double cp_ms = milliseconds_since(cp_start);
    const double cp_rate = (kAttachmentBytes >> 20) * 1000.0 / cp_ms;

    const std::string saved = dir.file("saved");
    std::filesystem::create_directory(saved);
    if (on.q.GetFirstMessage() != 1 || on.q.GetFieldValue(u"Subject").text != u"large")
        fail("the message is not listed");
    double save_ms = 0;
    const double save_rise = peak_rise_mb([&] {
        const auto start = std::chrono::steady_clock::now();
        on.q.GetAttachment(1, quillon_test::device_path(saved).c_str());
        save_ms = milliseconds_since(start);
    });
    if (std::filesystem::file_size(saved + "/large.bin") != kAttachmentBytes)
        fail("the saved file has another size");
    std::printf("%zu MB file copied by cp: %.0f ms (%.0f MB/s)\n", kAttachmentBytes >> 20, cp_ms,
                cp_rate);
    for (const auto& [what, ms, rise] :
         {std::tuple{"attached", attach_ms, attach_rise}, std::tuple{"saved", save_ms, save_rise}})
        std::printf(
            "%zu MB attachment %s in %.0f ms (%.0f MB/s; goal: at least %.0f MB/s, half of cp's), "
            "peak %.1f MB above the baseline (goal: under 16 MB)\n",
            kAttachmentBytes >> 20, what, ms, (kAttachmentBytes >> 20) * 1000.0 / ms, cp_rate / 2,
            rise);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    ce::testing::TempDir dir;
    if (only.empty() || only == "fields") fields_of_every_message(dir, repetitions);
    if (only.empty() || only == "body") large_body(dir, repetitions);
    if (only.empty() || only == "attachment") large_attachment(dir);
    return 0;
}
