// Building the process-wide device namespace.
#include "emu/system_devices.h"

#include <cstdlib>

#include "emu/mmc/mmc_media.h"
#include "platform/linux_sg_backend.h"

namespace vantrel::emu {

SystemDevices InstallSystemDevices(const SystemDevicesOptions& options, std::string* error) {
    SystemDevices devices;
    devices.ns = std::make_shared<platform::DeviceNamespace>();
    // Under `vantrel-cli with-drives` the virtual drives are already there as device nodes of
    // the device shim; a bus of our own would show them twice and hold their disc files.
    const bool through_shim = std::getenv(kWithDrivesVariable) != nullptr;
    if (options.virtual_bus && !through_shim) {
        std::optional<VirtualBusConfig> config = options.bus_config;
        if (!config) config = LoadVirtualBusConfig(error);
        if (config) {
            // Drives of the generic MMC families get the media model with their disc file.
            devices.bus = std::make_shared<VirtualBus>(
                *config, [](const VirtualTargetConfig& t) { return CreateVirtualDrive(t.profile, t.disc); });
            devices.ns->AddBackend(std::make_shared<VirtualBusBackend>(devices.bus));
        }
    }
    if (options.linux_devices) devices.ns->AddBackend(std::make_shared<platform::LinuxSgBackend>());
    platform::SetSystemDeviceNamespace(devices.ns);
    return devices;
}

}  // namespace vantrel::emu
