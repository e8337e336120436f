// Opening the drive a disc-reading command names (an address H:B:T:L or a device name) with
// its reader bound, and the one-line reports of a failed drive command.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "devices/cd_units.h"
#include "drives/readers/cd_reader.h"
#include "emu/system_devices.h"

namespace vantrel::cli {

struct ReaderDrive {
    emu::SystemDevices devices;
    std::unique_ptr<devices::CCDROMUnit> unit;
    drives::CCDReader* reader = nullptr;

    // True when the drive sits on the virtual bus (host adapter 0 while the bus is on).
    bool IsVirtual() const;
};

// Installs the system devices and opens the drive; on failure *error says why.
std::unique_ptr<ReaderDrive> OpenReaderDrive(const std::string& drive, std::string* error);

// vantrel-cli vdisc insert DRIVE FILE: puts a disc file into a virtual drive's tray, kept in
// the virtual bus configuration.
int RunVdiscInsert(const CommandArgs& args);

// The address of a drive named by address (H:B:T:L) or device name, with its display name;
// none when no drive answers to the name.
std::optional<devices::CSCSIAddress> ResolveDrive(const std::string& drive, std::string& name);

// The report of a drive that is not ready. A drive without a disc says so in our words
// (and, for a virtual drive, why its configured disc file did not load); any other cause
// gets the sense-key message and the SCSI error line.
std::string NotReadyText(ReaderDrive& drive, const std::string& name, const std::string& what);

// "what: " followed by the sense-key message and the SCSI error line of the unit's failure.
std::string DriveFailureText(devices::CSCSIUnit& unit, const std::string& what);

}  // namespace vantrel::cli
