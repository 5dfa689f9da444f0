/*
 * Checks what GetSystemPowerStatusEx2 reports for made-up power supplies. A test describes
 * supplies as named sets of attributes, which PowerSupplies offers under a path; the CE_POWER
 * variable points the call at that path, and the filled structure is compared with the expected
 * fields. Tests of field values go through query(), which sets the variable for its one call only.
 * The tests of short buffers and failures call the function directly.
 */
#include "ce/power.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ce/errors.h"
#include "ce/testing/power_supplies.h"
#include "ce/testing/scoped_env.h"

namespace {

using ce::testing::PowerSupplies;
using ce::testing::ScopedEnv;

// A laptop running on its battery, with every attribute Linux may give.
PowerSupplies::Attributes discharging_battery() {
    // The figures differ by source, so a result shows which one was used: capacity says 76 percent
    // while charge and energy both give 75, and energy over power gives 10800 seconds where charge
    // over current_now would give 7200.
    return {{"type", "Battery"},
            {"present", "1"},
            {"status", "Discharging"},
            {"capacity", "76"},
            {"voltage_now", "12345678"},
            {"current_now", "-1500000"},
            {"current_avg", "-1400000"},
            {"charge_full", "4000000"},
            {"charge_now", "3000000"},
            {"energy_full", "40000000"},
            {"energy_now", "30000000"},
            {"power_now", "10000000"},
            {"temp", "315"},
            {"technology", "Li-ion"}};
}

// The structure starts out as 0xA5 bytes, so a field the call leaves alone shows up as a wrong
// value instead of a lucky zero. The size check is an EXPECT: if it fails, the caller still gets
// the structure and goes on comparing.
SYSTEM_POWER_STATUS_EX2 query(const PowerSupplies& supplies) {
    ScopedEnv power("CE_POWER", supplies.path());
    SYSTEM_POWER_STATUS_EX2 status;
    std::memset(&status, 0xA5, sizeof status);
    EXPECT_EQ(GetSystemPowerStatusEx2(&status, sizeof status, TRUE), sizeof status);
    return status;
}

TEST(Power, ReadsTheBatteryAndTheMains) {
    PowerSupplies supplies;
    supplies.supply("AC", {{"type", "Mains"}, {"online", "0"}})
        .supply("BAT0", discharging_battery());
    SYSTEM_POWER_STATUS_EX2 s = query(supplies);
    EXPECT_EQ(s.ACLineStatus, AC_LINE_OFFLINE);
    EXPECT_EQ(s.BatteryFlag, BATTERY_FLAG_HIGH);
    EXPECT_EQ(s.BatteryLifePercent, 76);
    // 30000000 * 3600 / 10000000 is 10800 seconds, or 3 hours. The ull suffix matters because the
    // product, 108000000000, does not fit in 32 bits.
    EXPECT_EQ(s.BatteryLifeTime, 30000000ull * 3600 / 10000000);  // energy at the present power
    EXPECT_EQ(s.BatteryFullLifeTime, 40000000ull * 3600 / 10000000);
    EXPECT_EQ(s.BatteryVoltage, 12345u);  // mV, cut from µV
    EXPECT_EQ(s.BatteryCurrent, -1500);   // mA, sign as reported
    EXPECT_EQ(s.BatteryAverageCurrent, -1400);
    EXPECT_EQ(s.BatterymAHourConsumed, (4000000 - 3000000) / 1000);
    EXPECT_EQ(s.BatteryTemperature, 315);  // tenths of a degree, as Linux gives them
    EXPECT_EQ(s.BatteryChemistry, BATTERY_CHEMISTRY_LION);
    EXPECT_EQ(s.BackupBatteryFlag, BATTERY_FLAG_UNKNOWN);
    EXPECT_EQ(s.BackupBatteryLifePercent, BATTERY_PERCENTAGE_UNKNOWN);
    EXPECT_EQ(s.BackupBatteryLifeTime, BATTERY_LIFE_UNKNOWN);
    EXPECT_EQ(s.BackupBatteryFullLifeTime, BATTERY_LIFE_UNKNOWN);
    EXPECT_EQ(s.BackupBatteryVoltage, 0u);
    EXPECT_EQ(s.Reserved1 | s.Reserved2 | s.Reserved3, 0);
}

// The supplies exist but say nothing beyond their type. Fields that have an unknown code get it,
// while voltage, current, consumed charge and temperature fall back to 0, which a caller cannot
// tell from a real reading of 0.
TEST(Power, FilesThatAreMissingGiveTheUnknownValues) {
    PowerSupplies supplies;
    supplies.supply("AC", {{"type", "Mains"}}).supply("BAT0", {{"type", "Battery"}});
    SYSTEM_POWER_STATUS_EX2 s = query(supplies);
    EXPECT_EQ(s.ACLineStatus, AC_LINE_UNKNOWN);
    EXPECT_EQ(s.BatteryFlag, BATTERY_FLAG_UNKNOWN);
    EXPECT_EQ(s.BatteryLifePercent, BATTERY_PERCENTAGE_UNKNOWN);
    EXPECT_EQ(s.BatteryLifeTime, BATTERY_LIFE_UNKNOWN);
    EXPECT_EQ(s.BatteryFullLifeTime, BATTERY_LIFE_UNKNOWN);
    EXPECT_EQ(s.BatteryVoltage, 0u);
    EXPECT_EQ(s.BatteryCurrent, 0);
    EXPECT_EQ(s.BatterymAHourConsumed, 0);
    EXPECT_EQ(s.BatteryTemperature, 0);
    EXPECT_EQ(s.BatteryChemistry, BATTERY_CHEMISTRY_UNKNOWN);
}

TEST(Power, WhichSuppliesCount) {
    struct Case {
        const char* why;
        // A vector keeps the order in which a case lists its supplies, so BAT1 is added before
        // BAT0; the expected 90 shows that the name decides, not the order of adding. A battery
        // with present 0 is passed over and the search goes on to the next.
        std::vector<std::pair<std::string, PowerSupplies::Attributes>> supplies;
        BYTE ac_line;
        // Without a capacity the percentage is a ratio: 25 of 100 in energy gives 25, 3 of 4 in
        // charge gives 75. A capacity of 7x is not read as 7 but counts as unknown.
        BYTE percent;
    } cases[] = {
        {"no supplies at all", {}, AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN},
        {"any mains online",
         {{"ADP0", {{"type", "Mains"}, {"online", "0"}}},
          {"ADP1", {{"type", "Mains"}, {"online", "1"}}}},
         AC_LINE_ONLINE,
         BATTERY_PERCENTAGE_UNKNOWN},
        {"a USB port is no mains",
         {{"usb", {{"type", "USB"}, {"online", "1"}}}},
         AC_LINE_UNKNOWN,
         BATTERY_PERCENTAGE_UNKNOWN},
        {"the first battery in name order",
         {{"BAT1", {{"type", "Battery"}, {"capacity", "20"}}},
          {"BAT0", {{"type", "Battery"}, {"capacity", "90"}}}},
         AC_LINE_UNKNOWN,
         90},
        {"a battery that is not present",
         {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "90"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "40"}}}},
         AC_LINE_UNKNOWN,
         40},
        {"a mouse's own battery",
         {{"hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "10"}}}},
         AC_LINE_UNKNOWN,
         BATTERY_PERCENTAGE_UNKNOWN},
        {"percent from the energy",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "25"}, {"energy_full", "100"}}}},
         AC_LINE_UNKNOWN,
         25},
        {"percent from the charge",
         {{"BAT0", {{"type", "Battery"}, {"charge_now", "3"}, {"charge_full", "4"}}}},
         AC_LINE_UNKNOWN,
         75},
        {"capacity above 100 is cut",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "104"}}}},
         AC_LINE_UNKNOWN,
         100},
        {"capacity that is no number",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "7x"}}}},
         AC_LINE_UNKNOWN,
         BATTERY_PERCENTAGE_UNKNOWN},
    };
    for (const Case& c : cases) {
        PowerSupplies supplies;
        for (const auto& [name, attributes] : c.supplies) supplies.supply(name, attributes);
        SYSTEM_POWER_STATUS_EX2 s = query(supplies);
        EXPECT_EQ(s.ACLineStatus, c.ac_line) << c.why;
        EXPECT_EQ(s.BatteryLifePercent, c.percent) << c.why;
    }
}

TEST(Power, NoBatteryIsReportedAsSuch) {
    PowerSupplies supplies;
    supplies.supply("AC", {{"type", "Mains"}, {"online", "1"}});
    SYSTEM_POWER_STATUS_EX2 s = query(supplies);
    // This flag means that no battery was found; a battery whose charge cannot be read gives
    // BATTERY_FLAG_UNKNOWN instead.
    EXPECT_EQ(s.BatteryFlag, BATTERY_FLAG_NO_BATTERY);
    EXPECT_EQ(s.BatteryLifeTime, BATTERY_LIFE_UNKNOWN);
    EXPECT_EQ(s.BatteryChemistry, BATTERY_CHEMISTRY_UNKNOWN);
}

TEST(Power, FlagFollowsTheChargeAndTheStatus) {
    struct Case {
        const char* capacity;
        const char* status;
        // The level bits change between 66 and 67 and between 32 and 33. Critical is added to low
        // and does not replace it, so 4 percent yields both, and charging comes on top of the
        // level, so 2 percent while charging yields three bits.
        BYTE flag;
    } cases[] = {
        {"67", "Discharging", BATTERY_FLAG_HIGH},
        {"66", "Discharging", 0},
        {"33", "Discharging", 0},
        {"32", "Discharging", BATTERY_FLAG_LOW},
        {"4", "Discharging", BATTERY_FLAG_LOW | BATTERY_FLAG_CRITICAL},
        {"50", "Charging", BATTERY_FLAG_CHARGING},
        {"100", "Full", BATTERY_FLAG_HIGH},
        {"2", "Charging", BATTERY_FLAG_CHARGING | BATTERY_FLAG_LOW | BATTERY_FLAG_CRITICAL},
    };
    for (const Case& c : cases) {
        PowerSupplies supplies;
        supplies.supply("BAT0",
                        {{"type", "Battery"}, {"capacity", c.capacity}, {"status", c.status}});
        EXPECT_EQ(query(supplies).BatteryFlag, c.flag) << c.capacity << " " << c.status;
    }
}

TEST(Power, LifeTimeComesFromTheBestSourceWhileDischarging) {
    struct Case {
        const char* why;
        PowerSupplies::Attributes attributes;
        // time_to_empty_now wins over a computed time: energy 1 at power 1 would give 3600, yet
        // 5400 is expected. The charge case gives 2000000 * 3600 / 1000000 = 7200, with the sign
        // of the current dropped. A zero rate must not reach the division.
        DWORD life;
        DWORD full;
    } cases[] = {
        {"time to empty first",
         {{"status", "Discharging"},
          {"time_to_empty_now", "5400"},
          {"energy_now", "1"},
          {"power_now", "1"}},
         5400,
         BATTERY_LIFE_UNKNOWN},
        {"charge at the present current",
         {{"status", "Discharging"},
          {"charge_now", "2000000"},
          {"charge_full", "4000000"},
          {"current_now", "-1000000"}},
         7200,
         14400},
        {"no rate",
         {{"status", "Discharging"}, {"energy_now", "1000"}},
         BATTERY_LIFE_UNKNOWN,
         BATTERY_LIFE_UNKNOWN},
        {"a zero rate",
         {{"status", "Discharging"}, {"energy_now", "1000"}, {"power_now", "0"}},
         BATTERY_LIFE_UNKNOWN,
         BATTERY_LIFE_UNKNOWN},
        {"charging",
         {{"status", "Charging"}, {"time_to_empty_now", "5400"}},
         BATTERY_LIFE_UNKNOWN,
         BATTERY_LIFE_UNKNOWN},
    };
    for (const Case& c : cases) {
        PowerSupplies::Attributes attributes = c.attributes;
        // Added here so that the cases need not repeat it; the copy is needed because the case is
        // const.
        attributes["type"] = "Battery";
        PowerSupplies supplies;
        supplies.supply("BAT0", attributes);
        SYSTEM_POWER_STATUS_EX2 s = query(supplies);
        EXPECT_EQ(s.BatteryLifeTime, c.life) << c.why;
        EXPECT_EQ(s.BatteryFullLifeTime, c.full) << c.why;
    }
}

// LiFe and LiMn count as lithium ion, and the match is case-sensitive, so li-ion is unknown.
TEST(Power, ChemistryFromTheTechnology) {
    struct Case {
        const char* technology;
        BYTE chemistry;
    } cases[] = {
        {"Li-ion", BATTERY_CHEMISTRY_LION},     {"Li-poly", BATTERY_CHEMISTRY_LIPOLY},
        {"NiMH", BATTERY_CHEMISTRY_NIMH},       {"NiCd", BATTERY_CHEMISTRY_NICD},
        {"LiFe", BATTERY_CHEMISTRY_LION},       {"LiMn", BATTERY_CHEMISTRY_LION},
        {"Unknown", BATTERY_CHEMISTRY_UNKNOWN}, {"li-ion", BATTERY_CHEMISTRY_UNKNOWN},
    };
    for (const Case& c : cases) {
        PowerSupplies supplies;
        supplies.supply("BAT0", {{"type", "Battery"}, {"technology", c.technology}});
        EXPECT_EQ(query(supplies).BatteryChemistry, c.chemistry) << c.technology;
    }
}

TEST(Power, ValuesBeyondTheFieldsAreCut) {
    PowerSupplies supplies;
    supplies.supply("BAT0", {{"type", "Battery"},
                             {"current_now", "-9000000000000"},
                             {"voltage_now", "-5000000"},
                             {"status", "Discharging"},
                             {"time_to_empty_now", "99999999999"}});
    SYSTEM_POWER_STATUS_EX2 s = query(supplies);
    // -9000000000000 µA is -9000000000 mA, below what 32 bits hold, so it stops at INT32_MIN. A
    // negative voltage becomes 0 in its unsigned field.
    EXPECT_EQ(s.BatteryCurrent, INT32_MIN);
    EXPECT_EQ(s.BatteryVoltage, 0u);
    EXPECT_EQ(s.BatteryLifeTime, BATTERY_LIFE_UNKNOWN - 1);  // a known value, not "unknown"
}

TEST(Power, ShortBufferGetsTheFirstBytesOnly) {
    PowerSupplies supplies;
    supplies.supply("AC", {{"type", "Mains"}, {"online", "1"}})
        .supply("BAT0", discharging_battery());
    ScopedEnv power("CE_POWER", supplies.path());
    unsigned char buffer[sizeof(SYSTEM_POWER_STATUS_EX2)];
    std::memset(buffer, 0xA5, sizeof buffer);
    // Size 3 covers the line status, the flag and the percentage, single bytes at offsets 0 to 2.
    // A short buffer is no error: the call returns the count it wrote and must leave the bytes
    // from 3 on untouched.
    EXPECT_EQ(GetSystemPowerStatusEx2(reinterpret_cast<PSYSTEM_POWER_STATUS_EX2>(buffer), 3, TRUE),
              3u);
    EXPECT_EQ(buffer[0], AC_LINE_ONLINE);
    EXPECT_EQ(buffer[2], 76);
    for (size_t i = 3; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xA5) << "byte " << i;
}

TEST(Power, FailuresReturnZero) {
    SYSTEM_POWER_STATUS_EX2 status{};
    {
        // A directory that does not exist is a failure, whereas one without supplies succeeds with
        // unknown values.
        ScopedEnv power("CE_POWER", "/nonexistent/power_supply");
        SetLastError(0);
        EXPECT_EQ(GetSystemPowerStatusEx2(&status, sizeof status, TRUE), 0u);
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    }
    // Cleared so that the ERROR_NOT_SUPPORTED from above cannot be taken for this call's result.
    SetLastError(0);
    EXPECT_EQ(GetSystemPowerStatusEx2(nullptr, sizeof status, TRUE), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetSystemPowerStatusEx2(&status, 0, TRUE), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
