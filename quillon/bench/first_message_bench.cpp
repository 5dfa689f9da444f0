// The time of QN_GetFirstMessage on folders of 1,000, 10,000 and 50,000
// messages, every message accepted (FilterFlags 4095), and how it grows.
// The list's array grows by exactly one entry per message, copying the
// earlier entries each time, so the time grows faster than the folder.
//
// Run by hand: build/bench/quillon_bench [repetitions]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/quillon_library.h"
#include "ce/mapi.h"
#include "ce/testing/temp_dir.h"

namespace {

using quillon_test::Quillon;

// The median time of `repetitions` calls, in milliseconds.
double time_first_message(const std::string& store, int repetitions, int32_t& listed) {
    Quillon q(store);
    if (q.MailLogin() != 1) {
        std::fprintf(stderr, "log-on failed\n");
        std::exit(1);
    }
    q.SetFilterFlags(4095);
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int32_t found = q.GetFirstMessage();
        const auto end = std::chrono::steady_clock::now();
        if (found != 1) {
            std::fprintf(stderr, "QN_GetFirstMessage gave %d\n", found);
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    listed = 1 + q.remaining();
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The list's own share: growing an array of `size` entries by one with a
// full copy each time, through the same MAPI buffers the library uses.
double copying_ms(int size) {
    const auto start = std::chrono::steady_clock::now();
    void* array = nullptr;
    for (int n = 0; n < size; ++n) {
        void* grown = nullptr;
        if (MAPIAllocateBuffer(static_cast<ULONG>((n + 1) * sizeof(SBinary)), &grown) != S_OK) {
            std::fprintf(stderr, "MAPIAllocateBuffer failed\n");
            std::exit(1);
        }
        if (n > 0) std::memcpy(grown, array, n * sizeof(SBinary));
        MAPIFreeBuffer(array);
        array = grown;
    }
    MAPIFreeBuffer(array);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    struct Size {
        int messages;
        double goal_ms;  // 0: no goal, the copying's share is shown instead
    };
    const Size sizes[] = {{1000, 3}, {10000, 80}, {50000, 0}};
    ce::testing::TempDir dir;
    std::vector<double> times;
    std::printf("QN_GetFirstMessage, FilterFlags 4095, median of %d\n", repetitions);
    for (const auto [size, goal_ms] : sizes) {
        const std::string fixture = quillon_test::fixture_json({quillon_test::store_json(
            "Device", true, {quillon_test::folder_json("Inbox", std::vector<uint32_t>(size, 1))},
            {{"0x81060102", "Inbox"}})});
        const std::string store =
            quillon_test::build_store(dir, fixture, "store" + std::to_string(size));
        int32_t listed = 0;
        times.push_back(time_first_message(store, repetitions, listed));
        std::printf("%6d messages: %10.2f ms (%d listed, %.2f us per message)", size, times.back(),
                    listed, times.back() * 1000.0 / size);
        if (goal_ms > 0)
            std::printf(" (goal: %.0f ms)\n", goal_ms);
        else
            std::printf(", of which the list's copying: %.2f ms\n", copying_ms(size));
    }
    std::printf("growth per 10x: 1,000 -> 10,000: %.1fx; 10,000 -> 50,000: %.1fx (%.1fx per 10x)\n",
                times[1] / times[0], times[2] / times[1],
                std::pow(times[2] / times[1], 1.0 / std::log10(5.0)));
    return 0;
}
