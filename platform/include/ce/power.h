// Power status: the mains line and the batteries.
//
// The values come from Linux's power supply class, /sys/class/power_supply,
// or from the folder that the environment variable CE_POWER names (the same
// layout: one folder per supply holding "type", "online", "capacity" ...).
// Supplies of type "Mains" give the AC line; the first supply of type
// "Battery" that is present and powers the system (not a device's own
// battery) gives the main battery. Linux knows no backup battery.
#pragma once

#include <cstddef>

#include "ce/types.h"

// The names Windows shares; the chemistry, the structure and the call below
// are the device's own.
#ifndef _WIN32
constexpr BYTE AC_LINE_OFFLINE = 0x00;
constexpr BYTE AC_LINE_ONLINE = 0x01;
constexpr BYTE AC_LINE_BACKUP_POWER = 0x02;
constexpr BYTE AC_LINE_UNKNOWN = 0xFF;

constexpr BYTE BATTERY_FLAG_HIGH = 0x01;
constexpr BYTE BATTERY_FLAG_LOW = 0x02;
constexpr BYTE BATTERY_FLAG_CRITICAL = 0x04;
constexpr BYTE BATTERY_FLAG_CHARGING = 0x08;
constexpr BYTE BATTERY_FLAG_NO_BATTERY = 0x80;
constexpr BYTE BATTERY_FLAG_UNKNOWN = 0xFF;

constexpr BYTE BATTERY_PERCENTAGE_UNKNOWN = 0xFF;
constexpr DWORD BATTERY_LIFE_UNKNOWN = 0xFFFFFFFF;
#endif  // _WIN32

constexpr BYTE BATTERY_CHEMISTRY_ALKALINE = 0x01;
constexpr BYTE BATTERY_CHEMISTRY_NICD = 0x02;
constexpr BYTE BATTERY_CHEMISTRY_NIMH = 0x03;
constexpr BYTE BATTERY_CHEMISTRY_LION = 0x04;
constexpr BYTE BATTERY_CHEMISTRY_LIPOLY = 0x05;
constexpr BYTE BATTERY_CHEMISTRY_ZINCAIR = 0x06;
constexpr BYTE BATTERY_CHEMISTRY_UNKNOWN = 0xFF;

// Percentages run from 0 to 100; life times are in seconds; voltages in mV;
// currents in mA (as the battery reports their sign); the average interval
// in ms; temperatures in tenths of a degree Celsius. A value that is not
// known is the field's "unknown" constant above, or 0 for the fields that
// have none (voltages, currents, the interval, mAh consumed, temperature).
struct SYSTEM_POWER_STATUS_EX2 {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE Reserved1;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
    BYTE Reserved2;
    BYTE BackupBatteryFlag;
    BYTE BackupBatteryLifePercent;
    BYTE Reserved3;
    DWORD BackupBatteryLifeTime;
    DWORD BackupBatteryFullLifeTime;
    DWORD BatteryVoltage;
    LONG BatteryCurrent;
    LONG BatteryAverageCurrent;
    DWORD BatteryAverageInterval;
    LONG BatterymAHourConsumed;
    LONG BatteryTemperature;
    DWORD BackupBatteryVoltage;
    BYTE BatteryChemistry;
};
using PSYSTEM_POWER_STATUS_EX2 = SYSTEM_POWER_STATUS_EX2*;

// The device's 32-bit layout, which callers address by byte offset.
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryLifePercent) == 2);
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryLifeTime) == 4);
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BackupBatteryLifePercent) == 14);
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BackupBatteryLifeTime) == 16);
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryVoltage) == 24);
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryCurrent) == 28);
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatterymAHourConsumed) == 40);
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryTemperature) == 44);
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BackupBatteryVoltage) == 48);
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryChemistry) == 52);
static_assert(sizeof(SYSTEM_POWER_STATUS_EX2) == 56);

extern "C" {
// Fills the first min(`length`, 56) bytes of `status` and returns how many;
// `update` asks for current values (they always are). Returns 0 with
// ERROR_INVALID_PARAMETER for a NULL `status` or a `length` of 0, and with
// ERROR_NOT_SUPPORTED when the power supply folder cannot be read.
DWORD WINAPI GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 status, DWORD length, BOOL update);
}
