// Setting up the system device namespace for a front end: the virtual SCSI bus (as host
// adapter 0) and the Linux SCSI generic hosts after it.
#pragma once

#include <memory>
#include <string>

#include "emu/virtual_bus.h"
#include "platform/device_namespace.h"

namespace vantrel::emu {

// Set by `vantrel-cli with-drives` for the program it runs, whose device nodes then hold the
// virtual drives.
inline constexpr const char* kWithDrivesVariable = "VANTREL_WITH_DRIVES";

struct SystemDevicesOptions {
    bool virtual_bus = true;
    bool linux_devices = true;
    // Used instead of the configuration file when set.
    std::optional<VirtualBusConfig> bus_config;
};

struct SystemDevices {
    std::shared_ptr<platform::DeviceNamespace> ns;
    std::shared_ptr<VirtualBus> bus;  // null when the virtual bus is off or failed
};

// Builds the namespace and installs it as the process-wide one. A configuration file
// that cannot be read leaves the virtual bus out and says why in *error; the rest of the
// namespace still works.
SystemDevices InstallSystemDevices(const SystemDevicesOptions& options, std::string* error);

}  // namespace vantrel::emu
