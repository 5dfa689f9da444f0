// The device's battery call, from what Windows reports: the AC line and the
// main battery as GetSystemPowerStatus gives them. Windows knows no backup
// battery, and reports no voltage, current, temperature or chemistry.
#include <algorithm>
#include <cstring>

#include "ce/power.h"

extern "C" DWORD WINAPI GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 status, DWORD length,
                                                BOOL) {
    if (!status || length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SYSTEM_POWER_STATUS basic{};
    if (!GetSystemPowerStatus(&basic)) return 0;
    SYSTEM_POWER_STATUS_EX2 full{};
    full.ACLineStatus = basic.ACLineStatus;
    full.BatteryFlag = basic.BatteryFlag;
    full.BatteryLifePercent = basic.BatteryLifePercent;
    full.BatteryLifeTime = basic.BatteryLifeTime;
    full.BatteryFullLifeTime = basic.BatteryFullLifeTime;
    full.BackupBatteryFlag = BATTERY_FLAG_UNKNOWN;
    full.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    full.BackupBatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    full.BackupBatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    full.BatteryChemistry = BATTERY_CHEMISTRY_UNKNOWN;
    const DWORD filled = std::min<DWORD>(length, sizeof full);
    std::memcpy(status, &full, filled);
    return filled;
}
