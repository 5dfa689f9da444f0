// GetSystemPowerStatusEx3 through the loaded library, over power supply
// folders made for each test.
#include <gtest/gtest.h>

#include "ce/testing/power_supplies.h"
#include "ce/testing/scoped_env.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"
#include "dorvik_library.h"

namespace {

using ce::testing::PowerSupplies;
using ce::testing::ScopedEnv;
using dorvik::testing::DorvikLibrary;

struct Selected {
    int32_t selector;
    int32_t value;
};

class PowerStatus : public ::testing::Test {
  protected:
    // Runs even when a failed ASSERT ends a test early, so a trace file or fault plan does not
    // carry over into the next test.
    void TearDown() override {
        ce::testing::set_trace_file("");
        ce::testing::set_fault_plan("");
    }
    // Makes a separate library call for each selector and goes on after a mismatch, so one run
    // reports every wrong field.
    void expect_values(const std::vector<Selected>& expected, const char* why) {
        for (const Selected& s : expected)
            EXPECT_EQ(dorvik_.GetSystemPowerStatusEx3(s.selector), s.value)
                << why << ", selector " << s.selector;
    }
    DorvikLibrary dorvik_;
};

// The "unknown" values of the selected fields: percents and chemistry 255,
// the rest 0.
const std::vector<Selected> kUnknown = {{3, 255}, {15, 255}, {25, 0}, {29, 0},
                                        {41, 0},  {45, 0},   {49, 0}, {53, 255}};

TEST_F(PowerStatus, EverySelectorGivesItsField) {
    PowerSupplies supplies;
    supplies.supply("AC", {{"type", "Mains"}, {"online", "1"}})
        .supply("BAT0", {{"type", "Battery"},
                         {"status", "Discharging"},
                         {"capacity", "76"},
                         {"voltage_now", "3987000"},
                         {"current_now", "-412000"},
                         {"charge_full", "1900000"},
                         {"charge_now", "1450000"},
                         {"temp", "287"},
                         {"technology", "Li-poly"}});
    // CE_POWER has to be set before the first query and stay set through the last, so this object
    // lives to the end of the test.
    ScopedEnv power("CE_POWER", supplies.path());
    // Voltage, current and charge come out a thousandth of the file's number: 3987000 gives 3987.
    // Selector 41 is the charge used, 1900000 - 1450000, which gives 450. The temperature passes
    // through unchanged.
    expect_values({{3, 76},
                   {15, 255},  // no backup battery
                   {25, 3987},
                   {29, -412},  // the whole 32-bit word, sign included
                   {41, (1900000 - 1450000) / 1000},
                   {45, 287},
                   {49, 0},
                   {53, 5}},  // lithium polymer
                  "full folder");
}

TEST_F(PowerStatus, SelectorsOutsideTheTableGiveZero) {
    PowerSupplies supplies;
    supplies.supply("BAT0", {{"type", "Battery"}, {"capacity", "76"}, {"voltage_now", "3987000"}});
    ScopedEnv power("CE_POWER", supplies.path());
    // Many of these are direct neighbours of working selectors, such as 2 and 4 around 3 or 52 and
    // 54 around 53, so a selector rounded to the nearest field would show. The rest try negative
    // numbers and both ends of the range.
    for (int32_t selector :
         {0, 1, 2, 4, 5, 14, 24, 26, 28, 52, 54, 56, 57, 255, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(dorvik_.GetSystemPowerStatusEx3(selector), 0) << selector;
}

TEST_F(PowerStatus, MissingValuesAndFailedQueriesGiveTheUnknownValues) {
    PowerSupplies sparse;
    // Both supplies can be recognised by type but have no readings at all.
    sparse.supply("AC", {{"type", "Mains"}}).supply("BAT0", {{"type", "Battery"}});
    {
        ScopedEnv power("CE_POWER", sparse.path());
        expect_values(kUnknown, "files missing");
    }
    ce::testing::TempDir empty;
    {
        ScopedEnv power("CE_POWER", empty.file("missing"));
        expect_values(kUnknown, "no power supply folder");
    }
    PowerSupplies full;
    // Each reading here differs from its unknown value, 50 against 255 for the percentage and 300
    // against 0 for the temperature, so a value that slipped through the failed query would show.
    full.supply("BAT0",
                {{"type", "Battery"}, {"capacity", "50"}, {"temp", "300"}, {"technology", "NiMH"}});
    ScopedEnv power("CE_POWER", full.path());
    // expect_values makes eight queries, one for each entry of kUnknown, so the fault has to last
    // beyond the first.
    ASSERT_TRUE(ce::testing::set_fault_plan("GetSystemPowerStatusEx2#1+=31"));
    expect_values(kUnknown, "query failed");
}

TEST_F(PowerStatus, AsksForCurrentValuesOfTheWholeStructure) {
    ce::testing::TempDir dir;
    PowerSupplies supplies;
    ScopedEnv power("CE_POWER", supplies.path());
    ce::testing::set_trace_file(dir.file("trace.jsonl"));
    dorvik_.GetSystemPowerStatusEx3(3);
    // Tracing moves off the file before the file is read.
    ce::testing::set_trace_file("");
    std::string lines = ce::testing::read_file(dir.file("trace.jsonl"));
    // The closing comma and space belong to the match: without them an update of 10 would pass as
    // 1.
    EXPECT_NE(lines.find("{\"call\": \"GetSystemPowerStatusEx2\", \"length\": 56, \"update\": 1, "),
              std::string::npos)
        << lines;
}

}  // namespace
