// The application's lasting settings and their layout in the two settings hives: remembered
// device selections of the three roles, the eight remembered folders of the file dialogs, the
// event log switch and path, the "do not show" flags, and the machine values (wizard pictures,
// help file, help switch). Also the start-up date check. Qt-free: the GUI and the command line
// share it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "devices/scsi_address.h"
#include "platform/clock.h"

namespace vantrel::engine {

inline constexpr char kRegistryError[] =
    "An error occurred while loading the required Vantrel registry items.\n\nPlease re-install Vantrel using the "
    "automated Setup utility.";
inline constexpr char kInvalidDate[] =
    "Your system date is set to an invalid value.  Please reset it to the current date and time using the Windows "
    "'Date/Time Properties' dialog.";
inline constexpr int kMessageRegistryError = 1156;
inline constexpr int kMessageDateTooLate = 1151;
inline constexpr int kMessageDateTooEarly = 1152;
inline constexpr size_t kSettingStringLimit = 260;  // characters; longer stored values count as missing
inline constexpr int kRememberedFolders = 8;

// Slots of the remembered folders.
enum FolderSlot : int {
    kFolderTrackCopyTarget = 0,
    kFolderDataFiles = 1,
    kFolderAudioFiles = 2,
    kFolderBootImage = 3,
    kFolderProjects = 4,
    kFolderSourceImage = 5,
    kFolderTargetImage = 6,
    kFolderIsoImage = 7,
};

// Device roles: 1 CD-ROM, 2 CD-R, 3 CD-RW.
inline constexpr const char* kRolePrefixes[3] = {"CD-ROM", "CD-R", "CD-RW"};

// The log file when none is set: Vantrel.log in the user's own state folder
// ($XDG_STATE_HOME/vantrel, else ~/.local/state/vantrel).
std::filesystem::path DefaultLogPath();

class CAppSettings {
public:
    CAppSettings();

    std::string productKeyName = "Vantrel";
    std::string versionKeyName = "1.0";
    // "SOFTWARE\Kestrane Riviroruded\<product>\<version>": the section of both hives.
    std::string RegistryKey() const;

    std::array<std::string, kRememberedFolders> folders;
    std::array<devices::CSCSIAddress, 3> selections;  // roles 1..3; all 0xFF: none
    std::string wizardRoot;
    std::string helpFile;
    int helpSuspended = 0;
    int helpDisabled = 0;
    std::string logFile;
    uint32_t logEnabled = 0;
    uint32_t dontShowWelcome = 0;
    uint32_t dontShowScreenSaver = 0;

    // 0 on success; 1 when a hive is missing (the caller shows kRegistryError with a warning icon).
    int LoadSettings(const std::filesystem::path& user_hive, const std::filesystem::path& machine_hive);
    // Writes the user values; current_units are the device manager's units of roles 1..3.
    // False when the user hive cannot be written (nothing is written then).
    bool SaveSettings(const std::filesystem::path& user_hive, const std::array<devices::CSCSIAddress, 3>& current_units);

    // True and the folder when the slot is not empty.
    bool GetRememberedFolder(int slot, std::string& folder) const;
    // Stores the folder of the chosen file (its parent folder; empty when it has none).
    void SetRememberedFolder(int slot, const std::string& chosen_path);

    // Help is suspended while an operation runs; once disabled by the machine value it stays
    // suspended until the program ends.
    void SuspendHelp(int flag) {
        if (!helpDisabled) helpSuspended = flag;
    }

    // Changes of the About dialog; they take effect at the next start.
    void EnableLogging(const std::string& path);
    void DisableLogging();
};

// 0 when the clock can be read and the date lies from 3 January 1970 to 1 January 2038;
// kMessageDateTooEarly when it cannot be read or is earlier; kMessageDateTooLate when later.
int CheckSystemDate(platform::Clock& clock);

}  // namespace vantrel::engine
