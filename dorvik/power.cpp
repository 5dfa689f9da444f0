#include "power.h"

#include <cstddef>
#include <cstring>

#include "ce/power.h"

namespace dorvik {
namespace {

// A selector is a field's byte offset in the structure plus one.
struct Selector {
    int32_t selector;
    size_t offset;
    size_t width;
};

constexpr Selector kSelectors[] = {
    {3, offsetof(SYSTEM_POWER_STATUS_EX2, BatteryLifePercent), 1},
    {15, offsetof(SYSTEM_POWER_STATUS_EX2, BackupBatteryLifePercent), 1},
    {25, offsetof(SYSTEM_POWER_STATUS_EX2, BatteryVoltage), 4},
    {29, offsetof(SYSTEM_POWER_STATUS_EX2, BatteryCurrent), 4},
    {41, offsetof(SYSTEM_POWER_STATUS_EX2, BatterymAHourConsumed), 4},
    {45, offsetof(SYSTEM_POWER_STATUS_EX2, BatteryTemperature), 4},
    {49, offsetof(SYSTEM_POWER_STATUS_EX2, BackupBatteryVoltage), 4},
    {53, offsetof(SYSTEM_POWER_STATUS_EX2, BatteryChemistry), 1},
};

constexpr bool selectors_match_offsets() {
    for (const Selector& s : kSelectors)
        if (static_cast<size_t>(s.selector) != s.offset + 1) return false;
    return true;
}
static_assert(selectors_match_offsets(), "a selector is its field's offset plus one");

// The value of a selector that names no field of the table.
constexpr int32_t kNoSuchField = 0;

// What a failed query leaves: the "unknown" value of every field, as when
// the system has no battery.
SYSTEM_POWER_STATUS_EX2 unknown_status() {
    SYSTEM_POWER_STATUS_EX2 status{};
    status.BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    status.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    status.BatteryChemistry = BATTERY_CHEMISTRY_UNKNOWN;
    return status;
}

}  // namespace

int32_t power_status_value(int32_t selector) {
    SYSTEM_POWER_STATUS_EX2 status{};
    if (GetSystemPowerStatusEx2(&status, sizeof status, TRUE) != sizeof status)
        status = unknown_status();

    const auto* bytes = reinterpret_cast<const unsigned char*>(&status);
    for (const Selector& s : kSelectors) {
        if (s.selector != selector) continue;
        // 8-bit fields are zero-extended, 32-bit fields passed unchanged.
        uint32_t value = 0;
        if (s.width == 1)
            value = bytes[s.offset];
        else
            std::memcpy(&value, bytes + s.offset, sizeof value);
        return static_cast<int32_t>(value);
    }
    return kNoSuchField;
}

}  // namespace dorvik
