/*
 * Exercises the call wrappers that put tracing, planned faults and exception handling around an
 * API function. A test sets a trace file or a fault plan through ce::testing, makes calls either
 * through SysAllocString or through a Call built on the spot, and then checks the returned value,
 * the last error or the JSON lines written. The trace file and the fault plan live outside the
 * test object, so the fixture resets both after every test. The last test swaps in another
 * exception policy through BasicCall.
 */
#include "ce/internal/diag.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "ce/errors.h"
#include "ce/oleauto.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"

namespace {

class Diag : public ::testing::Test {
  protected:
    // Runs even when an ASSERT has left the test early, so a plan or trace cannot leak into the
    // next test. It also runs before dir_ is destroyed, while the trace file's folder still
    // belongs to the test.
    void TearDown() override {
        ce::testing::set_fault_plan("");
        ce::testing::set_trace_file("");
    }
    ce::testing::TempDir dir_;
};

TEST_F(Diag, TraceWritesOneJsonLinePerCall) {
    std::string trace = dir_.file("trace.jsonl");
    ce::testing::set_trace_file(trace);
    // The quote must come out escaped, while U+00E4 must come out as its two UTF-8 bytes, C3 A4.
    BSTR s = SysAllocString(u"a\"b\u00e4");
    SysFreeString(s);
    // One argument of each sort: a negative number, text with a backslash to escape, and a null,
    // which must appear as a bare null rather than a string.
    ce::diag::Call call{"Example::Method",
                        {{"n", int32_t{-3}}, {"text", u"x\\y"}, {"none", nullptr}}};
    EXPECT_EQ(call.hresult([] { return static_cast<HRESULT>(0x8004010F); }),
              static_cast<HRESULT>(0x8004010F));
    // Tracing ends before the file is read, so the checks work on a finished trace.
    ce::testing::set_trace_file("");
    std::string lines = ce::testing::read_file(trace);
    // The match stops after 0x because the result is an address that differs from run to run.
    EXPECT_NE(
        lines.find("{\"call\": \"SysAllocString\", \"text\": \"a\\\"b\xc3\xa4\", \"result\": \"0x"),
        std::string::npos)
        << lines;
    EXPECT_NE(
        lines.find(
            "{\"call\": \"Example::Method\", \"n\": -3, \"text\": \"x\\\\y\", \"none\": null, "
            "\"result\": \"0x8004010F\"}\n"),
        std::string::npos)
        << lines;
}

TEST_F(Diag, FaultPlanCountsCallsByName) {
    struct Case {
        // An entry is name#call=code, with the code in decimal or 0x hex. A plus after the call
        // number makes that call and all later ones fail, and semicolons join entries.
        const char* plan;
        std::vector<bool> fails;  // calls 1.. of SysAllocString
    } cases[] = {
        {"SysAllocString#2=0x8007000E", {false, true, false, false}},
        {"SysAllocString#2+=14", {false, true, true, true}},
        {"SysAllocString#1=8;SysAllocString#3=8", {true, false, true, false}},
        {"Other#1=8", {false, false, false, false}},
    };
    for (const Case& c : cases) {
        // Setting a plan starts the counting anew: the second plan expects its first call to
        // succeed although the first plan has already seen four calls.
        ASSERT_TRUE(ce::testing::set_fault_plan(c.plan)) << c.plan;
        for (size_t i = 0; i < c.fails.size(); ++i) {
            BSTR s = SysAllocString(u"x");
            EXPECT_EQ(s == nullptr, c.fails[i]) << c.plan << " call " << i + 1;
            SysFreeString(s);
        }
    }
}

TEST_F(Diag, FaultCodesReachTheCallersForm) {
    ASSERT_TRUE(ce::testing::set_fault_plan("A#1=0x80040111;B#1=32"));
    ce::diag::Call a{"A"};
    // The planned code replaces the S_OK of the body.
    EXPECT_EQ(a.hresult([] { return S_OK; }), static_cast<HRESULT>(0x80040111));
    ce::diag::Call b{"B"};
    SetLastError(0);
    // The BOOL form cannot return the code itself, so it returns FALSE and leaves 32 in the last
    // error.
    EXPECT_EQ(b.win32([] { return TRUE; }), FALSE);
    EXPECT_EQ(GetLastError(), 32u);
}

TEST_F(Diag, MalformedPlansAreRefused) {
    // In order: no call number, call number zero, a number that is not one, no name, no code, bad
    // hex digits, and a code above the 32-bit limit of 4294967295.
    for (const char* plan : {"A", "A#0=1", "A#x=1", "#1=1", "A#1=", "A#1=0xZZ", "A#1=99999999999"})
        EXPECT_FALSE(ce::testing::set_fault_plan(plan)) << plan;
}

// What a call's body throws ends in the wrapper: each form fails with its own
// failed value and ERROR_NOT_ENOUGH_MEMORY, and the trace records that
// failure like any other.
TEST_F(Diag, ExceptionsBecomeTheCallsFailure) {
    std::string trace = dir_.file("trace.jsonl");
    ce::testing::set_trace_file(trace);
    struct Case {
        const char* line;  // the trace line of the call
        std::function<bool()> failed;
        // False for the HRESULT form, whose result already holds the code, and for the plain form,
        // which has no result. The number form sets the last error although its trace line shows
        // no error field.
        bool sets_last_error;
    } cases[] = {
        {"{\"call\": \"H\", \"result\": \"0x8007000E\"}\n",
         [] {
             ce::diag::Call call{"H"};
             return call.hresult([]() -> HRESULT { throw std::bad_alloc(); }) == E_OUTOFMEMORY;
         },
         false},
        {"{\"call\": \"W\", \"error\": 8, \"result\": false}\n",
         [] {
             ce::diag::Call call{"W"};
             return call.win32([]() -> BOOL { throw std::runtime_error("w"); }) == FALSE;
         },
         true},
        {"{\"call\": \"V\", \"error\": 8, \"result\": null}\n",
         [] {
             ce::diag::Call call{"V"};
             return call.value(INVALID_HANDLE_VALUE, []() -> HANDLE { throw 1; }) ==
                    INVALID_HANDLE_VALUE;
         },
         true},
        {"{\"call\": \"N\", \"n\": 2, \"result\": -1}\n",
         [] {
             ce::diag::Call call{"N", {{"n", 2u}}};
             return call.number<int>(-1, []() -> int { throw std::bad_alloc(); }) == -1;
         },
         true},
        {"{\"call\": \"P\", \"result\": null}\n",
         [] {
             ce::diag::Call call{"P"};
             call.plain([] { throw std::bad_alloc(); });
             return true;
         },
         false},
    };
    for (const Case& c : cases) {
        // Clears what the previous row left; otherwise an old 8 could pass for a newly set error.
        SetLastError(0);
        EXPECT_TRUE(c.failed()) << c.line;
        EXPECT_EQ(GetLastError(), c.sets_last_error ? DWORD{ERROR_NOT_ENOUGH_MEMORY} : 0u)
            << c.line;
    }
    ce::testing::set_trace_file("");
    std::string lines = ce::testing::read_file(trace);
    // Each expected line ends in a newline and begins with its brace, so a record with extra or
    // missing fields does not match.
    for (const Case& c : cases) EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
}

// A wrapper of another policy maps exceptions its own way.
struct CodeExceptions {
    // Rethrows the exception being handled to sort it by type, so it may only be called from
    // inside a catch handler; with no current exception, throw ends the program. Catch clauses do
    // no arithmetic conversion, so only a value thrown exactly as HRESULT passes through as the
    // code, and everything else becomes E_FAIL.
    static HRESULT hresult() noexcept {
        try {
            throw;
        } catch (HRESULT code) {
            return code;
        } catch (...) {
            return E_FAIL;
        }
    }
    // Ignores the exception: the BOOL form reports this one code whatever was thrown.
    static DWORD last_error() noexcept { return ERROR_ACCESS_DENIED; }
};

TEST_F(Diag, ThePolicyChoosesTheResultOfAnException) {
    ce::diag::BasicCall<CodeExceptions> coded{"Coded"};
    // The cast matters: the bare literal has an unsigned type and would land in the catch-all as
    // E_FAIL.
    EXPECT_EQ(coded.hresult([]() -> HRESULT { throw static_cast<HRESULT>(0x80040108); }),
              static_cast<HRESULT>(0x80040108));
    ce::diag::BasicCall<CodeExceptions> other{"Other"};
    EXPECT_EQ(other.hresult([]() -> HRESULT { throw std::bad_alloc(); }), E_FAIL);
    ce::diag::BasicCall<CodeExceptions> win32{"Win32"};
    SetLastError(0);
    EXPECT_EQ(win32.win32([]() -> BOOL { throw 1; }), FALSE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
}

}  // namespace
