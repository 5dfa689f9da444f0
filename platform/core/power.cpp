/*
 * Answers the power status query from the supply folders that Linux keeps in sysfs. read_status
 * starts from the values for no battery, then goes through the folders: mains supplies set the AC
 * line, and the first suitable battery goes to fill_battery. Supply returns nullopt for an
 * attribute it cannot read, and the caller then tries another attribute or falls back to an
 * unknown value or 0. Nothing is cached, so each valid query reads the files anew.
 */
#include "ce/power.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ce/errors.h"
#include "ce/internal/diag.h"

namespace {

namespace fs = std::filesystem;

// One supply's folder: its attribute files, each one value on one line.
class Supply {
  public:
    explicit Supply(fs::path folder) : folder_(std::move(folder)) {}

    // An empty file gives nullopt, while an empty first line gives an empty string.
    std::optional<std::string> text(const char* name) const {
        std::ifstream file(folder_ / name);
        std::string line;
        if (!file || !std::getline(file, line)) return std::nullopt;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        return line;
    }

    // The whole text must be a decimal number: "87" gives 87, but "87%" stops early and gives
    // nullopt, as does a value too large for 64 bits.
    std::optional<int64_t> number(const char* name) const {
        std::optional<std::string> value = text(name);
        if (!value) return std::nullopt;
        int64_t n = 0;
        const char* end = value->data() + value->size();
        auto [stop, ec] = std::from_chars(value->data(), end, n);
        if (ec != std::errc{} || stop != end) return std::nullopt;
        return n;
    }

    // A missing attribute equals no value, so this is false for it and a negated test passes.
    bool is(const char* name, const char* value) const { return text(name) == value; }

  private:
    fs::path folder_;
};

// Values outside the field's range are cut to it; the largest DWORD stays
// reserved for BATTERY_LIFE_UNKNOWN.
DWORD to_dword(int64_t value) {
    return static_cast<DWORD>(std::clamp<int64_t>(value, 0, int64_t{BATTERY_LIFE_UNKNOWN} - 1));
}

LONG to_long(int64_t value) {
    return static_cast<LONG>(std::clamp<int64_t>(value, std::numeric_limits<LONG>::min(),
                                                 std::numeric_limits<LONG>::max()));
}

// Seconds that `amount` lasts at `rate` (µWh at µW, or µAh at µA).
std::optional<DWORD> seconds_at(std::optional<int64_t> amount, std::optional<int64_t> rate) {
    // Some drivers report discharge as a negative rate, so the sign is dropped. 30,000,000 µWh at
    // 10,000,000 µW gives 30,000,000 * 3600 / 10,000,000 = 10800 seconds. A rate of 0 has no
    // answer.
    if (!amount || !rate || *rate == 0 || *amount < 0) return std::nullopt;
    return to_dword(*amount * 3600 / std::abs(*rate));
}

// Matches the kernel's spelling exactly; a missing or different name gives
// BATTERY_CHEMISTRY_UNKNOWN.
BYTE chemistry_of(const std::optional<std::string>& technology) {
    struct Name {
        const char* technology;
        BYTE chemistry;
    };
    // LiFe and LiMn name lithium-ion cells with other cathodes.
    static constexpr Name kNames[] = {
        {"Li-ion", BATTERY_CHEMISTRY_LION}, {"LiFe", BATTERY_CHEMISTRY_LION},
        {"LiMn", BATTERY_CHEMISTRY_LION},   {"Li-poly", BATTERY_CHEMISTRY_LIPOLY},
        {"NiMH", BATTERY_CHEMISTRY_NIMH},   {"NiCd", BATTERY_CHEMISTRY_NICD},
    };
    for (const Name& name : kNames)
        if (technology == name.technology) return name.chemistry;
    return BATTERY_CHEMISTRY_UNKNOWN;
}

// Prefers the driver's own percentage, then works it out from energy, then from charge. 31,000,000
// of 50,000,000 gives 62. The result is cut to 0 to 100, since a fresh battery can hold more than
// its stated full amount.
std::optional<BYTE> percent_of(const Supply& battery) {
    if (std::optional<int64_t> capacity = battery.number("capacity"))
        return static_cast<BYTE>(std::clamp<int64_t>(*capacity, 0, 100));
    for (auto [now, full] :
         {std::pair{"energy_now", "energy_full"}, {"charge_now", "charge_full"}}) {
        std::optional<int64_t> n = battery.number(now), f = battery.number(full);
        if (n && f && *f > 0) return static_cast<BYTE>(std::clamp<int64_t>(*n * 100 / *f, 0, 100));
    }
    return std::nullopt;
}

// The flag bits: high above two thirds, low below one third, critical (and
// low) below 5 percent, and charging.
BYTE flag_of(std::optional<BYTE> percent, const std::optional<std::string>& status) {
    // One known source is enough to avoid the unknown flag. At 4 percent and charging the result
    // is charging, low and critical together; at 50 percent and discharging it is 0.
    if (!percent && (!status || status == "Unknown")) return BATTERY_FLAG_UNKNOWN;
    BYTE flag = status == "Charging" ? BATTERY_FLAG_CHARGING : 0;
    if (percent && *percent > 66) flag |= BATTERY_FLAG_HIGH;
    if (percent && *percent < 33) flag |= BATTERY_FLAG_LOW;
    if (percent && *percent < 5) flag |= BATTERY_FLAG_CRITICAL;
    return flag;
}

// Expects `status` to hold the values of status_without_battery: the life times are left alone
// unless the battery is discharging, and so stay unknown.
void fill_battery(const Supply& battery, SYSTEM_POWER_STATUS_EX2& status) {
    std::optional<BYTE> percent = percent_of(battery);
    std::optional<std::string> state = battery.text("status");
    status.BatteryLifePercent = percent.value_or(BATTERY_PERCENTAGE_UNKNOWN);
    status.BatteryFlag = flag_of(percent, state);

    // Life times are known only while the battery alone powers the system.
    if (state == "Discharging") {
        // Power goes with the energy attributes and current with the charge ones. Mixing the pairs
        // would divide µWh by µA.
        std::optional<int64_t> power = battery.number("power_now");
        std::optional<int64_t> current = battery.number("current_now");
        std::optional<DWORD> left;
        if (std::optional<int64_t> seconds = battery.number("time_to_empty_now"))
            left = to_dword(*seconds);
        // The driver's own estimate comes first; a computed one is used when it is missing.
        if (!left) left = seconds_at(battery.number("energy_now"), power);
        if (!left) left = seconds_at(battery.number("charge_now"), current);
        // The time a full battery would last at the present rate, so it moves with the load.
        std::optional<DWORD> full = seconds_at(battery.number("energy_full"), power);
        if (!full) full = seconds_at(battery.number("charge_full"), current);
        status.BatteryLifeTime = left.value_or(BATTERY_LIFE_UNKNOWN);
        status.BatteryFullLifeTime = full.value_or(BATTERY_LIFE_UNKNOWN);
    }

    // Linux gives µV, µA and µAh; the structure holds mV, mA and mAh.
    status.BatteryVoltage = to_dword(battery.number("voltage_now").value_or(0) / 1000);
    // Currents keep their sign, so -1,500,000 µA becomes -1500 mA.
    status.BatteryCurrent = to_long(battery.number("current_now").value_or(0) / 1000);
    status.BatteryAverageCurrent = to_long(battery.number("current_avg").value_or(0) / 1000);
    std::optional<int64_t> charge_full = battery.number("charge_full");
    std::optional<int64_t> charge_now = battery.number("charge_now");
    // Needs both readings, otherwise the field keeps its 0. A full charge of 4,000,000 µAh with
    // 2,500,000 left gives 1500 mAh consumed.
    if (charge_full && charge_now)
        status.BatterymAHourConsumed = to_long((*charge_full - *charge_now) / 1000);
    // Not divided, because both sides count tenths of a degree Celsius: 250 means 25.0.
    status.BatteryTemperature = to_long(battery.number("temp").value_or(0));
    status.BatteryChemistry = chemistry_of(battery.text("technology"));
}

// What a system without any battery reports; Linux knows no backup battery.
SYSTEM_POWER_STATUS_EX2 status_without_battery() {
    // The braces zero the fields not set below, such as voltage and current.
    SYSTEM_POWER_STATUS_EX2 status{};
    status.ACLineStatus = AC_LINE_UNKNOWN;
    status.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
    status.BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    status.BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    status.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    status.BackupBatteryFlag = BATTERY_FLAG_UNKNOWN;
    status.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    status.BackupBatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    status.BackupBatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    status.BatteryChemistry = BATTERY_CHEMISTRY_UNKNOWN;
    return status;
}

// The status read from the supplies in `root`; nullopt when the folder
// cannot be read.
std::optional<SYSTEM_POWER_STATUS_EX2> read_status(const fs::path& root) {
    // With the error_code forms a folder that is missing or unreadable ends the loop instead of
    // throwing. An existing but empty folder is no error and reports no battery.
    std::error_code error;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        folders.push_back(it->path());
    if (error) return std::nullopt;
    // Supplies in name order, so that BAT0 comes before BAT1.
    std::sort(folders.begin(), folders.end());

    SYSTEM_POWER_STATUS_EX2 status = status_without_battery();
    bool battery_found = false;
    for (const fs::path& folder : folders) {
        Supply supply(folder);
        // A battery is skipped when it says it is absent, or when its scope is "Device", which
        // marks the battery of a peripheral such as a wireless mouse. Batteries without these
        // attributes count. Later batteries are ignored once one has been used; their values are
        // not added up.
        std::optional<std::string> type = supply.text("type");
        if (type == "Mains") {
            // Online when any mains supply is; offline when one says it is not.
            std::optional<int64_t> online = supply.number("online");
            // Online replaces offline but not the other way round, so the order of several mains
            // supplies does not matter.
            if (online == 1)
                status.ACLineStatus = AC_LINE_ONLINE;
            else if (online == 0 && status.ACLineStatus == AC_LINE_UNKNOWN)
                status.ACLineStatus = AC_LINE_OFFLINE;
        } else if (type == "Battery" && !battery_found && !supply.is("present", "0") &&
                   !supply.is("scope", "Device")) {
            fill_battery(supply, status);
            battery_found = true;
        }
    }
    return status;
}

// CE_POWER names another folder to read; unset or empty, it leaves the system's own.
fs::path supplies_folder() {
    const char* chosen = std::getenv("CE_POWER");
    return chosen && *chosen ? chosen : "/sys/class/power_supply";
}

}  // namespace

// Returns the number of bytes filled, or 0 with the last error set. `update` is recorded for
// diagnosis but changes nothing, since the values are read afresh.
extern "C" DWORD WINAPI GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 status, DWORD length,
                                                BOOL update) {
    ce::diag::Call call{"GetSystemPowerStatusEx2", {{"length", length}, {"update", update}}};
    return call.number<DWORD>(0, [&]() -> DWORD {
        if (!status || length == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::optional<SYSTEM_POWER_STATUS_EX2> read = read_status(supplies_folder());
        if (!read) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return 0;
        }
        call.note({"ac_line", uint32_t{read->ACLineStatus}});
        call.note({"battery_percent", uint32_t{read->BatteryLifePercent}});
        // A caller with a shorter structure gets its leading fields, and `length` limits the copy
        // to that caller's buffer. With a longer one, the bytes past the structure are left
        // untouched.
        DWORD filled = std::min<DWORD>(length, sizeof *read);
        std::memcpy(status, &*read, filled);
        return filled;
    });
}
