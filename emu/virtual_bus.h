// The virtual SCSI bus: its configuration (an INI file), the drives on it, and the
// backend through which it appears in the system device namespace as one host adapter.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emu/virtual_drive.h"
#include "platform/device_namespace.h"
#include "platform/ini_file.h"

namespace vantrel::emu {

struct VirtualTargetConfig {
    std::uint8_t bus = 0;  // path; only bus 0 is reachable, as on real adapters
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    int luns = 1;  // a changer answers on LUNs lun .. lun + luns - 1
    VirtualDriveProfile profile;
    std::string disc;
    std::vector<FaultRule> faults;
};

struct VirtualBusConfig {
    std::vector<VirtualTargetConfig> targets;
    // How long a device told not to answer keeps a request before it times out.
    std::chrono::milliseconds answer_bound{3000};
    // The file it was read from; empty for the built-in bus or one made in memory. A bus
    // read from a file watches it for discs inserted by other processes (`vdisc insert`).
    std::filesystem::path source;
};

// The built-in bus: target 0 a CD-RW recorder (generic MMC), target 1 a CD-ROM reader.
VirtualBusConfig DefaultVirtualBusConfig();

// Reads the configuration. Sections "[target N]" (or "[target N@bB]" for bus B) with keys vendor, product, revision,
// ansi, type, profile, lun, luns, bus, disc, inquiry (hex bytes), flush, no_answer
// and fault*;
// section "[bus]" key answer_timeout_ms. Values may be quoted to keep blanks. Any other key
// is an error.
std::optional<VirtualBusConfig> ParseVirtualBusConfig(const platform::IniFile& ini, std::string* error);

// The target number of a "[target N]" or "[target N@bB]" section name (the device name's
// form: target N of bus B); nullopt for any other name.
std::optional<int> TargetOfSection(std::string_view section);
// The bus B of a "[target N@bB]" section name; nullopt when the name gives none (the
// section's `bus` key, or bus 0).
std::optional<int> BusOfSection(std::string_view section);

// Reads a bus configuration file strictly (see IniFile::ParseChecked); *text receives the
// file's text when given. Errors name the file and the line.
std::optional<platform::IniFile> LoadVirtualBusIni(const std::filesystem::path& path, std::string* text,
                                                   std::string* error);

// $VANTREL_VIRTUAL_BUS (which must exist), else $XDG_CONFIG_HOME/vantrel/virtual-bus.ini, else
// ~/.config/vantrel/virtual-bus.ini.
std::filesystem::path VirtualBusConfigPath();

// The configuration of the file, or the built-in bus when there is no file.
std::optional<VirtualBusConfig> LoadVirtualBusConfig(std::string* error);

// The drive's view of its target in the bus file: the disc the file names, when the file
// changed since the last call (a `vdisc insert` from another shell); nullopt otherwise.
VirtualDrive::DiscSource WatchConfiguredDisc(const std::filesystem::path& bus_file, const VirtualTargetConfig& target);

class VirtualBus {
public:
    // Makes the drive of one configured target; the plain VirtualDrive when none is given.
    // Command-set families (and tests) plug their drive classes in here.
    using DriveFactory = std::function<std::shared_ptr<VirtualDrive>(const VirtualTargetConfig&)>;

    explicit VirtualBus(const VirtualBusConfig& config, const DriveFactory& factory = {});

    struct Slot {
        std::uint8_t bus = 0;
        std::uint8_t target = 0;
        std::uint8_t lun = 0;
        std::string name;
        std::shared_ptr<VirtualDrive> drive;
    };

    const std::vector<Slot>& Slots() const { return slots_; }
    std::shared_ptr<VirtualDrive> Drive(std::uint8_t bus, std::uint8_t target, std::uint8_t lun) const;
    const Slot* FindByName(std::string_view name) const;
    std::chrono::milliseconds AnswerBound() const { return answer_bound_; }

private:
    std::vector<Slot> slots_;
    std::chrono::milliseconds answer_bound_;
};

// The bus as one host adapter of the namespace. Every drive on it is "claimed" and has a
// device name ("vcd0" for target 0, "vcd2.1" for LUN 1 of target 2, "vcd1@b1" on bus 1).
class VirtualBusBackend final : public platform::DeviceBackend {
public:
    explicit VirtualBusBackend(std::shared_ptr<VirtualBus> bus);

    int PortCount() override { return 1; }
    std::vector<std::string> ListDeviceNames() override;
    std::unique_ptr<platform::DeviceHandle> OpenPort(int port) override;
    std::unique_ptr<platform::DeviceHandle> OpenDevice(std::string_view name, bool write_access) override;

    std::shared_ptr<VirtualBus> Bus() const { return bus_; }

private:
    std::shared_ptr<VirtualBus> bus_;
};

}  // namespace vantrel::emu
