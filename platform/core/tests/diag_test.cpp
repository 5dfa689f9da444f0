#include "ce/diag.h"

#include <gtest/gtest.h>

#include "ce/errors.h"
#include "ce/oleauto.h"
#include "ce/testing/temp_dir.h"

namespace {

class Diag : public ::testing::Test {
protected:
    void TearDown() override {
        ce::diag::set_fault_plan("");
        ce::diag::set_trace_file("");
    }
    ce::testing::TempDir dir_;
};

TEST_F(Diag, TraceWritesOneJsonLinePerCall) {
    std::string trace = dir_.file("trace.jsonl");
    ce::diag::set_trace_file(trace);
    BSTR s = SysAllocString(u"a\"b\u00e4");
    SysFreeString(s);
    ce::diag::Call call{"Example::Method", {{"n", int32_t{-3}}, {"text", u"x\\y"}, {"none", nullptr}}};
    EXPECT_EQ(call.hresult([] { return static_cast<HRESULT>(0x8004010F); }), static_cast<HRESULT>(0x8004010F));
    ce::diag::set_trace_file("");
    std::string lines = ce::testing::read_file(trace);
    EXPECT_NE(lines.find("{\"call\": \"SysAllocString\", \"text\": \"a\\\"b\xc3\xa4\", \"result\": \"0x"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("{\"call\": \"Example::Method\", \"n\": -3, \"text\": \"x\\\\y\", \"none\": null, "
                         "\"result\": \"0x8004010F\"}\n"),
              std::string::npos)
        << lines;
}

TEST_F(Diag, FaultPlanCountsCallsByName) {
    struct Case {
        const char* plan;
        std::vector<bool> fails;  // calls 1.. of SysAllocString
    } cases[] = {
        {"SysAllocString#2=0x8007000E", {false, true, false, false}},
        {"SysAllocString#2+=14", {false, true, true, true}},
        {"SysAllocString#1=8;SysAllocString#3=8", {true, false, true, false}},
        {"Other#1=8", {false, false, false, false}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ce::diag::set_fault_plan(c.plan)) << c.plan;
        for (size_t i = 0; i < c.fails.size(); ++i) {
            BSTR s = SysAllocString(u"x");
            EXPECT_EQ(s == nullptr, c.fails[i]) << c.plan << " call " << i + 1;
            SysFreeString(s);
        }
    }
}

TEST_F(Diag, FaultCodesReachTheCallersForm) {
    ASSERT_TRUE(ce::diag::set_fault_plan("A#1=0x80040111;B#1=32"));
    ce::diag::Call a{"A"};
    EXPECT_EQ(a.hresult([] { return S_OK; }), static_cast<HRESULT>(0x80040111));
    ce::diag::Call b{"B"};
    SetLastError(0);
    EXPECT_EQ(b.win32([] { return TRUE; }), FALSE);
    EXPECT_EQ(GetLastError(), 32u);
}

TEST_F(Diag, MalformedPlansAreRefused) {
    for (const char* plan : {"A", "A#0=1", "A#x=1", "#1=1", "A#1=", "A#1=0xZZ", "A#1=99999999999"})
        EXPECT_FALSE(ce::diag::set_fault_plan(plan)) << plan;
}

}  // namespace
