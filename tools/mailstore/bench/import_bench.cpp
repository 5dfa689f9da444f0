// Messages per second: `mailstore import` of an mbox of 10,000 generated
// messages into a new store, beside GMime alone parsing the same file. The
// import should take at most twice as long as the parse.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ce/testing/temp_dir.h"
#include "generate.h"
#include "gmime_parse.h"
#include "message_import.h"
#include "store/default_store.h"

namespace {

constexpr size_t kMessages = 10000;

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Wall-clock and processor time of some work: on a shared machine the
// second says more.
struct Timing {
    double wall;
    double cpu;
};

template <class Work>
Timing time_of(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            cpu_seconds() - cpu_start};
}

void report(const char* what, size_t messages, Timing t) {
    std::printf(
        "%-18s %zu messages in %.3f s (%.3f s of processor): %.0f messages/s, %.0f per processor "
        "second\n",
        what, messages, t.wall, t.cpu, static_cast<double>(messages) / t.wall,
        static_cast<double>(messages) / t.cpu);
}

}  // namespace

// Each round times the parse and then an import into a new store, so that
// each ratio compares the two in the same few seconds of a machine whose
// speed drifts; the median round is the figure.
constexpr int kRounds = 5;

template <class T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int main() {
    using namespace mailstore;
    ce::testing::TempDir dir;
    const std::string mbox = dir.file("bench.mbox");
    bench::write_mbox(mbox, kMessages);

    // A first pass brings the file into the page cache for both.
    bench::parse_mbox_with_gmime(mbox);
    std::vector<double> ratios, cpu_ratios, parse_times, import_times;
    bool complete = true;
    for (int round = 0; round < kRounds; ++round) {
        size_t parsed = 0;
        const Timing parse = time_of([&] { parsed = bench::parse_mbox_with_gmime(mbox); });
        const std::string store_path = dir.file("store.db");
        store::StoreFile::create(store_path, store::fill_default_store);
        ImportSummary summary;
        Timing import{};
        {
            auto file = store::StoreFile::open(store_path);
            MessageImporter importer(file, *special_folder(*file, PR_CE_IPM_INBOX_ENTRYID),
                                     summary);
            import = time_of([&] { importer.import_source(mbox);
        });
    }
    // Gone before the next round, which then writes to a disk as full as
    // this one's.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(store_path + suffix);

    std::printf("round %d\n", round + 1);
    report("  GMime parse only:", parsed, parse);
    report("  mailstore import:", summary.imported, import);
    std::printf("  import / parse: %.2fx in time, %.2fx in processor time\n",
                import.wall / parse.wall, import.cpu / parse.cpu);
    ratios.push_back(import.wall / parse.wall);
    cpu_ratios.push_back(import.cpu / parse.cpu);
    parse_times.push_back(parse.wall);
    import_times.push_back(import.wall);
    complete = complete && summary.imported == kMessages && parsed == kMessages;
}
std::printf(
    "median of %d rounds: import %.3f s, parse %.3f s; import / parse %.2fx in time, %.2fx "
    "in processor time (goal: at most 2x)\n",
    kRounds, median(import_times), median(parse_times), median(ratios), median(cpu_ratios));
return complete ? 0 : 1;
}
