// The time, format and conversion calls take the fault plan and show in the
// trace like every other call of the layer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ce/errors.h"
#include "ce/nls.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"
#include "ce/time.h"
#include "time_fields.h"

namespace {

// Holds the inputs and buffers that the calls share, so one table of calls serves both the fault
// test and the trace test.
class TimeAndTextCalls : public ::testing::Test {
  protected:
    // GoogleTest runs this even after an ASSERT has left the test body early, when the resets
    // inside the test are skipped.
    void TearDown() override {
        ce::testing::set_fault_plan("");
        ce::testing::set_trace_file("");
    }

    // The name must be spelt as the layer spells it, since it goes into the fault plan and is
    // searched for in the trace.
    struct Call {
        const char* name;
        std::function<int64_t()> run;  // the call's result as a number
    };
    // The lambdas capture this and work on the fixture's members, so the list must not outlive the
    // fixture. For these calls a result of 0 means failure.
    std::vector<Call> calls() {
        return {
            {"FileTimeToLocalFileTime",
             [this] { return FileTimeToLocalFileTime(&time_, &out_time_); }},
            {"FileTimeToSystemTime", [this] { return FileTimeToSystemTime(&time_, &fields_); }},
            {"SystemTimeToFileTime", [this] { return SystemTimeToFileTime(&fields_, &out_time_); }},
            {"GetDateFormatW",
             [this] {
                 return GetDateFormatW(LOCALE_USER_DEFAULT, 0, &fields_, nullptr, wide_, 64);
             }},
            {"GetTimeFormatW",
             [this] {
                 return GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &fields_, nullptr, wide_, 64);
             }},
            {"WideCharToMultiByte",
             [this] {
                 // A length of -1 takes the text up to and including its terminator, so success
                 // gives a count above 0.
                 return WideCharToMultiByte(CP_ACP, 0, u"x", -1, narrow_, 64, nullptr, nullptr);
             }},
            {"MultiByteToWideChar",
             [this] { return MultiByteToWideChar(CP_ACP, 0, "x", -1, wide_, 64); }},
        };
    }

    // The same instant as fields_, 2024-03-31 01:00, so the conversions have valid input in either
    // direction.
    FILETIME time_ = ce::testing::filetime(133'563'204'000'000'000);
    FILETIME out_time_{};
    SYSTEMTIME fields_ = ce::testing::fields(2024, 3, 31, 1);
    WCHAR wide_[64] = {};
    char narrow_[64] = {};
};

TEST_F(TimeAndTextCalls, EachCallFailsAsPlanned) {
    for (const Call& call : calls()) {
        ASSERT_NE(call.run(), 0) << call.name << " works without a plan";
        // The plan names the second call and the error 0x1F, which is 31, ERROR_GEN_FAILURE.
        // Counting starts when the plan is set: the call made just before does not count.
        ASSERT_TRUE(ce::testing::set_fault_plan(std::string(call.name) + "#2=0x1F"));
        EXPECT_NE(call.run(), 0) << call.name << " call 1";
        // Cleared so that the code read below must come from the planned failure.
        SetLastError(0);
        EXPECT_EQ(call.run(), 0) << call.name << " call 2";
        EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE) << call.name;
        EXPECT_NE(call.run(), 0) << call.name << " call 3";
        ce::testing::set_fault_plan("");
    }
}

TEST_F(TimeAndTextCalls, EachCallIsTraced) {
    ce::testing::TempDir dir;
    std::string trace = dir.file("trace.jsonl");
    ce::testing::set_trace_file(trace);
    for (const Call& call : calls()) call.run();
    ce::testing::set_trace_file("");
    std::string lines = ce::testing::read_file(trace);
    // The list is built again for its names; nothing is run here.
    for (const Call& call : calls()) {
        EXPECT_NE(lines.find("{\"call\": \"" + std::string(call.name) + "\""), std::string::npos)
            << call.name << " in\n"
            << lines;
    }
}

}  // namespace
