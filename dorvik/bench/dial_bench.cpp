// How long IRDial takes beyond its 500 ms pause, and how long after the
// port's close it returns (the goal: well under 20 ms, against the 5000 ms
// bound of its wait for the reader). The far end is a pseudo-terminal. The
// moment of the close is taken by this program's own CloseHandle, which
// Dorvik.dll reaches first (the program exports its symbols) and which hands
// over to the layer's.
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "ce/files.h"
#include "ce/testing/library.h"
#include "ce/testing/pseudo_terminal.h"
#include "ce/types.h"

namespace {

using Clock = std::chrono::steady_clock;
using IRDialFunction = int32_t(const WCHAR*, const WCHAR*, int32_t);
using CloseHandleFunction = BOOL(HANDLE);

constexpr int kRuns = 20;
constexpr double kPauseMs = 500;

std::atomic<Clock::rep> port_closed_at{0};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void print(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-34s min %8.3f ms   median %8.3f ms   max %8.3f ms\n", what, values.front(),
                values[values.size() / 2], values.back());
}

}  // namespace

extern "C" BOOL CloseHandle(HANDLE handle) {
    static auto* layer = reinterpret_cast<CloseHandleFunction*>(dlsym(RTLD_NEXT, "CloseHandle"));
    if (GetFileType(handle) == FILE_TYPE_CHAR)
        port_closed_at = Clock::now().time_since_epoch().count();
    return layer(handle);
}

int main() {
    setenv("CE_MESSAGEBOX", "auto", 1);
    ce::testing::Library dorvik("Dorvik.dll");
    auto* ir_dial = dorvik.get<IRDialFunction>("IRDial");

    std::vector<double> beyond_pause, after_close;
    for (int run = 0; run < kRuns; ++run) {
        ce::testing::PseudoTerminal line;
        const std::u16string port = line.device_path();
        const auto start = Clock::now();
        ir_dial(u"0301234567", port.c_str(), 0);
        const auto end = Clock::now();
        const Clock::time_point closed{Clock::duration{port_closed_at.load()}};
        beyond_pause.push_back(ms(end - start) - kPauseMs);
        after_close.push_back(ms(end - closed));
    }
    std::printf("IRDial over a pseudo-terminal, %d dials\n", kRuns);
    print("time beyond the 500 ms pause", beyond_pause);
    print("return after the port's close", after_close);
    return 0;
}
