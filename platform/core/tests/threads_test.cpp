/*
 * Starts real threads through CreateThread and checks how they run, end and report their exit
 * codes. A test hands its thread a pointer to a struct on its own stack, so it must learn that the
 * thread is done with the struct before the struct goes out of scope. It learns this by waiting on
 * the handle, or by the handshake in Worker once the handle is closed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "ce/errors.h"
#include "ce/handles.h"
#include "ce/sync.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"
#include "ce/unique_handle.h"

namespace {

// An identifier of 0 means the thread has not reported yet. It is atomic because a test polls it
// while the thread may be writing it.
struct Worker {
    std::atomic<DWORD> thread_id{0};
    std::promise<void> go;
};

// The future is taken before the identifier is reported: a test may end, and
// its Worker go, as soon as it has seen the identifier and said go.
DWORD WINAPI report_and_wait(LPVOID parameter) {
    auto* run = static_cast<Worker*>(parameter);
    std::future<void> go = run->go.get_future();
    run->thread_id = GetCurrentThreadId();
    // From here on the thread uses its local future alone, which keeps the shared state alive
    // after the Worker is gone.
    go.wait();
    return 42;
}

TEST(Threads, AThreadRunsItsProcedureAndIsSignalledAtItsEnd) {
    Worker run;
    DWORD id = 0;
    ce::UniqueHandle thread{CreateThread(nullptr, 0, &report_and_wait, &run, 0, &id)};
    ASSERT_TRUE(thread.valid());
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);
    // The zero wait above is a mere poll; these 50 ms give the thread time to start and show that
    // it blocks on go.
    EXPECT_EQ(WaitForSingleObject(thread.get(), 50), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    run.go.set_value();
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(run.thread_id.load(), id);
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 42u);
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
    Worker run;
    HANDLE thread = CreateThread(nullptr, 0, &report_and_wait, &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(CloseHandle(thread));
    // The thread still runs: it reports its identifier after the close.
    while (run.thread_id.load() == 0) Sleep(1);
    EXPECT_NE(run.thread_id.load(), GetCurrentThreadId());
    run.go.set_value();
    // The closed handle's value is used on purpose: the wait must fail instead of finding the
    // thread.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Plain bools suffice, since the tests read them after waiting for the thread's end.
struct Exiting {
    bool destroyed = false;
    bool after_exit = false;
};

struct Witness {
    explicit Witness(Exiting& e) : e_(e) {}
    ~Witness() { e_.destroyed = true; }
    Exiting& e_;
};

DWORD WINAPI exit_early(LPVOID parameter) {
    auto* e = static_cast<Exiting*>(parameter);
    Witness w(*e);
    // Unwinding destroys w, which sets destroyed; the next line would run only if ExitThread
    // returned.
    ExitThread(7);
    e->after_exit = true;
    return 1;
}

TEST(Threads, ExitThreadEndsTheThreadWithItsCode) {
    Exiting e;
    ce::UniqueHandle thread{CreateThread(nullptr, 0, &exit_early, &e, 0, nullptr)};
    ASSERT_TRUE(thread.valid());
    ASSERT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(e.destroyed);
    EXPECT_FALSE(e.after_exit);
}

DWORD WINAPI exit_with_nothing_held(LPVOID parameter) {
    // No local here has a destructor, so the flag is set by hand to satisfy the check shared with
    // exit_early.
    static_cast<Exiting*>(parameter)->destroyed = true;
    ExitThread(8);
}

// The device's ExitThread destroys nothing; the trace counts the frames
// whose clean-ups only this layer's unwinding runs.
TEST(Threads, TheTraceCountsTheCleanUpsThatExitThreadLeavesBehind) {
    struct Case {
        LPTHREAD_START_ROUTINE procedure;
        const char* frames;
    } cases[] = {{&exit_early, "1"}, {&exit_with_nothing_held, "0"}};
    ce::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        // The frame count is part of the name, so the two cases write trace-1 and trace-0 and
        // their records do not mix.
        ce::testing::TraceCapture trace(dir.file(std::string("trace-") + c.frames));
        Exiting e;
        ce::UniqueHandle thread{CreateThread(nullptr, 0, c.procedure, &e, 0, nullptr)};
        ASSERT_TRUE(thread.valid());
        ASSERT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
        EXPECT_TRUE(e.destroyed);
        const auto exits = trace.calls("ExitThread");
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_EQ(ce::testing::field(exits[0], "frames_with_cleanup"), c.frames);
    }
}

TEST(Threads, WhatCreateThreadRefuses) {
    Worker run;
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateThread(nullptr, 0, &report_and_wait, &run, 4 /* suspended */, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Still 0: the refused call had not run the procedure.
    EXPECT_EQ(run.thread_id.load(), 0u);
}

}  // namespace
