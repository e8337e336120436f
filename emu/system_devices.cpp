// Building the process-wide device namespace.
#include "emu/system_devices.h"

#include "emu/mmc/mmc_media.h"
#include "platform/linux_sg_backend.h"

namespace vantrel::emu {

SystemDevices InstallSystemDevices(const SystemDevicesOptions& options, std::string* error) {
    SystemDevices devices;
    devices.ns = std::make_shared<platform::DeviceNamespace>();
    if (options.virtual_bus) {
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
