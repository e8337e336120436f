// Loading and saving the application's settings in the registry layout of its two hives.
#include "frame/app_settings.h"

#include <cstdio>
#include <cstdlib>

#include "platform/settings_store.h"

namespace vantrel::engine {
namespace {

// Selection values, in the order they are read and written.
constexpr const char* kSelectionSuffixes[4] = {"_Adapter", "_LUN", "_Target", "_Bus"};

// All four bytes 0xFF mean no unit is chosen for a role. The constructor fills every role with it,
// and a role whose stored values are incomplete keeps it.
devices::CSCSIAddress NoUnit() { return devices::CSCSIAddress(0xFF, 0xFF, 0xFF, 0xFF); }

// Slot 3 gives "String_Value_3". The 32-byte buffer holds the longest int with room to spare.
std::string FolderValueName(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "String_Value_%d", slot);
    return name;
}

// A string value as the 261-byte buffer reads it: longer values count as missing.
std::optional<std::string> ReadLimited(const platform::SettingsKey& key, const char* name) {
    std::optional<std::string> value = key.GetString(name);
    // With the 260-character limit, a 261-character value returns nullopt. Callers then treat it
    // exactly like a missing value.
    if (!value || value->size() > kSettingStringLimit) return std::nullopt;
    return value;
}

}  // namespace

std::filesystem::path DefaultLogPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A variable that is set but empty is treated as unset. When neither variable helps, the name
    // is relative to the working folder.
    if (state && *state) return std::filesystem::path(state) / "vantrel" / "Vantrel.log";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "state" / "vantrel" / "Vantrel.log";
    return "Vantrel.log";
}

CAppSettings::CAppSettings() : logFile(DefaultLogPath().string()) { selections.fill(NoUnit()); }

std::string CAppSettings::RegistryKey() const {
    return "SOFTWARE\\Kestrane Riviroruded\\" + productKeyName + "\\" + versionKeyName;
}

int CAppSettings::LoadSettings(const std::filesystem::path& user_hive, const std::filesystem::path& machine_hive) {
    const std::string key_path = RegistryKey();
    std::optional<platform::SettingsKey> user = platform::SettingsKey::OpenRead(user_hive, key_path);
    // When the user hive is missing, nothing is changed and the caller gets 1.
    if (!user) return 1;
    for (int role = 0; role < 3; ++role) {
        // Applied only when all four values are there.
        std::optional<uint32_t> values[4];
        bool complete = true;
        for (int i = 0; i < 4; ++i) {
            // Values are read in suffix order: adapter, LUN, target, bus. For role 1 the first
            // name is "CD-R_Adapter".
            values[i] = user->GetDword(std::string(kRolePrefixes[role]) + kSelectionSuffixes[i]);
            complete = complete && values[i].has_value();
        }
        if (!complete) continue;
        // Only the low 8 bits are kept, so a stored 0x1FF loads as 0xFF.
        auto byte = [](uint32_t v) { return static_cast<uint8_t>(v); };
        // The stored order is reshuffled to the constructor's order of adapter, bus, target, LUN.
        // This is the inverse of the byte order SaveSettings writes, so a save followed by a load
        // gives the same address.
        selections[role] = devices::CSCSIAddress(byte(*values[0]), byte(*values[3]), byte(*values[2]), byte(*values[1]));
    }
    for (int slot = 0; slot < kRememberedFolders; ++slot)
        folders[slot] = ReadLimited(*user, FolderValueName(slot).c_str()).value_or("");
    if (auto v = ReadLimited(*user, "Log_File")) logFile = *v;
    if (auto v = user->GetDword("Log_Enabled")) logEnabled = *v;
    if (auto v = user->GetDword("Dont_Show_Welcome")) dontShowWelcome = *v;
    if (auto v = user->GetDword("Dont_Show_ScreenSaver")) dontShowScreenSaver = *v;

    std::optional<platform::SettingsKey> machine = platform::SettingsKey::OpenRead(machine_hive, key_path);
    // When the machine hive is missing, the user values already loaded stay applied, but 1 is
    // still returned.
    if (!machine) return 1;
    wizardRoot = ReadLimited(*machine, "Wizard_Root").value_or("");
    helpFile = ReadLimited(*machine, "HTML_Help").value_or("");
    // One stored value sets both fields. Once it is non-zero, SuspendHelp can no longer change
    // helpSuspended.
    if (auto v = machine->GetDword("Disable_HTML_Help")) {
        helpSuspended = static_cast<int>(*v);
        helpDisabled = static_cast<int>(*v);
    }
    return 0;
}

bool CAppSettings::SaveSettings(const std::filesystem::path& user_hive,
                                const std::array<devices::CSCSIAddress, 3>& current_units) {
    // The addresses stored come from current_units, not from selections. A role changed in the
    // device manager is therefore saved even if selections was never updated.
    std::optional<platform::SettingsKey> user = platform::SettingsKey::Create(user_hive, RegistryKey());
    if (!user) return false;
    if (logEnabled) {
        user->SetDword("Log_Enabled", logEnabled);
        user->SetString("Log_File", logFile);
    } else {
        // With logging off, both values are removed, so the next load falls back to the default
        // log path.
        user->Delete("Log_Enabled");
        user->Delete("Log_File");
    }
    // A zero flag is neither written nor deleted: a stored 1 stays.
    if (dontShowWelcome) user->SetDword("Dont_Show_Welcome", dontShowWelcome);
    if (dontShowScreenSaver) user->SetDword("Dont_Show_ScreenSaver", dontShowScreenSaver);
    for (int role = 0; role < 3; ++role) {
        const devices::CSCSIAddress& unit = current_units[role];
        const uint8_t bytes[4] = {unit.HostAdapter(), unit.Lun(), unit.Target(), unit.Bus()};
        for (int i = 0; i < 4; ++i) user->SetDword(std::string(kRolePrefixes[role]) + kSelectionSuffixes[i], bytes[i]);
    }
    // Empty folders are written too, so a cleared slot overwrites an older stored path.
    for (int slot = 0; slot < kRememberedFolders; ++slot) user->SetString(FolderValueName(slot), folders[slot]);
    // Values are set on the key first. The result reports whether Save could store them in the
    // hive.
    return user->Save();
}

bool CAppSettings::GetRememberedFolder(int slot, std::string& folder) const {
    if (slot < 0 || slot >= kRememberedFolders || folders[slot].empty()) return false;
    folder = folders[slot];
    return true;
}

void CAppSettings::SetRememberedFolder(int slot, const std::string& chosen_path) {
    if (slot < 0 || slot >= kRememberedFolders) return;
    // "Drive and directory" of a POSIX path is its parent folder.
    folders[slot] = std::filesystem::path(chosen_path).parent_path().string();
}

void CAppSettings::EnableLogging(const std::string& path) {
    logEnabled = 1;
    logFile = path;
}

// logFile is kept in memory, but SaveSettings deletes the stored path while logging is off.
void CAppSettings::DisableLogging() { logEnabled = 0; }

int CheckSystemDate(platform::Clock& clock) {
    // 172800 seconds: two whole days after the epoch.
    constexpr int64_t kEarliest = 2 * 86400;          // 3 January 1970, 00:00 UTC
    constexpr int64_t kLatestDay = 2145916800;        // 1 January 2038, 00:00 UTC
    std::optional<int64_t> now = clock.WallSeconds();
    if (!now || *now < kEarliest) return kMessageDateTooEarly;
    // The comparison adds one day, so any time within the day that starts at kLatestDay still
    // passes.
    if (*now >= kLatestDay + 86400) return kMessageDateTooLate;
    return 0;
}

}  // namespace vantrel::engine
