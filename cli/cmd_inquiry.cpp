// vantrel-cli inquiry: opens one device and shows how it was identified.
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/command_line.h"
#include "devices/cd_units.h"
#include "devices/drive_database.h"
#include "emu/system_devices.h"

namespace {

using vantrel::devices::CCDROMUnit;
using vantrel::devices::CSCSIAddress;

// One argument, either a bus address or a device name.
constexpr vantrel::cli::CommandSyntax kSyntax{"inquiry", "ADDRESS|NAME", "shows how a drive is identified"};

int RunInquiry(const vantrel::cli::CommandArgs& args) {
    std::vector<std::string> positional;
    if (const auto end = vantrel::cli::ParseCommandLine(kSyntax, {}, args, positional)) return *end;
    // No options are taken, so anything but a single positional argument is refused.
    if (positional.size() != 1) return vantrel::cli::Fail("inquiry: expected one ADDRESS (H:B:T:L) or device NAME");
    std::string error;
    // The virtual bus devices are installed before opening, so they can be found by address or
    // name; any error text ends the command.
    vantrel::emu::InstallSystemDevices({}, &error);
    if (!error.empty()) return vantrel::cli::Fail("virtual bus: " + error);

    const std::string& target = positional[0];
    CCDROMUnit unit;
    bool opened;
    // Text that parses as H:B:T:L is opened as an address; anything else is tried as a device
    // name.
    if (const auto address = CSCSIAddress::FromText(target)) {
        opened = unit.OpenByAddress(*address);
    } else {
        opened = unit.OpenByName(target);
    }
    const int status = unit.Status();
    // A device the CD units refuse (status 8) is still identified; show what it is.
    if (!opened && status != vantrel::devices::unit_status::kNotSupported) {
        return vantrel::cli::Fail("inquiry: cannot open '" + target + "' (status " + std::to_string(status) +
                                  "): no device answered there");
    }
    // All fields below come from the unit as it was identified, whether or not it was opened.
    const std::string kind(vantrel::devices::DeviceKindName(unit.DeviceKind()));
    std::printf("address:          %s\n", unit.Address().ToText().c_str());
    std::printf("device name:      %s\n", unit.DriveLetter().empty() ? "-" : unit.DriveLetter().c_str());
    std::printf("inquiry vendor:   %s\n", unit.InquiryText(0).c_str());
    std::printf("inquiry product:  %s\n", unit.InquiryText(1).c_str());
    std::printf("inquiry revision: %s\n", unit.InquiryText(2).c_str());
    std::printf("display vendor:   %s\n", unit.IdentityText(0).c_str());
    std::printf("display product:  %s\n", unit.IdentityText(1).c_str());
    std::printf("ansi version:     %d\n", unit.AnsiVersion());
    std::printf("peripheral type:  %d\n", unit.PeripheralType());
    std::printf("device kind:      %d (%s)\n", unit.DeviceKind(), kind.c_str());
    std::printf("drive class:      %d\n", unit.DriveClass());
    std::printf("model variant:    %d\n", unit.ModelVariant());
    // The note appears only for the refused-but-identified case, which still exits with 0.
    if (!opened) std::printf("note:             not a CD drive this program can use (status 8)\n");
    return 0;
}

// Registers "inquiry" in the command table.
vantrel::cli::CommandRegistration reg{{kSyntax, &RunInquiry}};

}  // namespace
