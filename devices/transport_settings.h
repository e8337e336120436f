// The machine settings of the device layer ([Devices] in the machine hive,
// $VANTREL_MACHINE_INI, default /etc/vantrel/machine.ini) and the transport a unit uses.
#pragma once

#include <optional>
#include <string>

#include "devices/scsi_transport.h"

namespace vantrel::devices {

// One value of the [Devices] section; nullopt when missing or the file cannot be read.
std::optional<std::string> MachineDeviceSetting(const std::string& key);

// A front end's choice for the whole process (vantrel-cli --transport); nullopt goes back
// to the setting.
void SetTransportKindOverride(std::optional<TransportKind> kind);

// "aspi" or "passthrough" in any letter case; nullopt for anything else.
std::optional<TransportKind> ParseTransportKind(const std::string& text);

}  // namespace vantrel::devices
