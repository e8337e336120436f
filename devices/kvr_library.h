// The binding to the KVR access library (libkvr.so): loaded by absolute path from the
// program's own folder, or from the folder the machine setting [Devices] KvrFolder names
// when that is an absolute path, never through the library search path. Its five entry
// points are resolved by name; a missing one stays absent and the operations that need it
// do nothing. When the library cannot be loaded the message "Cannot open the required KVR
// DLL" is shown once per process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel::devices {

inline constexpr const char* kKvrLibraryName = "libkvr.so";
inline constexpr const char* kKvrMissingMessage = "Cannot open the required KVR DLL";

class CKvrLibrary {
public:
    using SendCommand = std::uint32_t (*)(void* block);
    using SupportInfo = std::uint32_t (*)();
    using RecordCall = std::uint32_t (*)(void* record);

    // Null when the library cannot be loaded (the message is then shown, once per process).
    static std::shared_ptr<CKvrLibrary> Load();
    ~CKvrLibrary();
    CKvrLibrary(const CKvrLibrary&) = delete;
    CKvrLibrary& operator=(const CKvrLibrary&) = delete;

    SendCommand send_command = nullptr;        // SendASPI32Command
    SupportInfo support_info = nullptr;        // GetASPI32SupportInfo
    RecordCall gain_exclusive_access = nullptr;  // KVRGainExclusiveAccess
    RecordCall get_drive_letter = nullptr;     // KVRGetDriveLetter
    RecordCall get_scsi_unit = nullptr;        // KVRGetSCSIUnit

private:
    explicit CKvrLibrary(void* handle);
    void* handle_;
};

// Where the library is looked for: the absolute folder of the setting, else the folder of
// the running program. Nullopt when neither is known.
std::optional<std::filesystem::path> KvrLibraryPath();

// Tests name the folder of the library the build made (an absolute path; empty goes back to
// the setting and the program's folder).
void SetKvrLibraryFolder(const std::filesystem::path& folder);

// Where the missing-library message goes: the message and what the system said. The
// default writes both to the standard error.
using KvrMessageSink = std::function<void(const std::string& message, const std::string& detail)>;
void SetKvrMessageSink(KvrMessageSink sink);
// True once loading the library has failed in this process.
bool KvrLibraryMissing();
// Tests start a process's "first time" again.
void ResetKvrMessageShown();

}  // namespace vantrel::devices
