// Messages per second: `mailstore import` of an mbox of 10,000 generated
// messages into a new store, beside GMime alone parsing the same file. The
// import should take at most twice as long as the parse.
#include <time.h>

#include <chrono>
#include <cstdio>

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

int main() {
    using namespace mailstore;
    ce::testing::TempDir dir;
    const std::string mbox = dir.file("bench.mbox");
    bench::write_mbox(mbox, kMessages);

    size_t parsed = 0;
    // A first pass brings the file into the page cache for both runs.
    bench::parse_mbox_with_gmime(mbox);
    const Timing parse = time_of([&] { parsed = bench::parse_mbox_with_gmime(mbox); });

    const std::string store_path = dir.file("store.db");
    store::StoreFile::create(store_path, store::fill_default_store);
    auto file = store::StoreFile::open(store_path);
    ImportSummary summary;
    MessageImporter importer(file, *special_folder(*file, PR_CE_IPM_INBOX_ENTRYID), summary);
    const Timing import = time_of([&] { importer.import_source(mbox); });

    report("GMime parse only:", parsed, parse);
    report("mailstore import:", summary.imported, import);
    std::printf("import / parse: %.2fx in time, %.2fx in processor time (goal: at most 2x)\n",
                import.wall / parse.wall, import.cpu / parse.cpu);
    return summary.imported == kMessages && parsed == kMessages ? 0 : 1;
}
