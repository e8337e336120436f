// Drive opening and failure texts shared by toc, read, eject and load.
#include "cli/reader_drive.h"

#include "devices/scsi_address.h"
#include "drives/sense.h"

namespace vantrel::cli {

// All three must hold: the virtual bus exists, a unit was opened, and the unit's host adapter is
// 0.
bool ReaderDrive::IsVirtual() const { return devices.bus != nullptr && unit && unit->Address().HostAdapter() == 0; }

// The system devices are installed first, so a virtual drive exists before the unit tries to open
// it. Text that parses as an address opens by address, anything else by device name. Each failure
// sets *error, so `error` must not be null, and returns nullptr.
std::unique_ptr<ReaderDrive> OpenReaderDrive(const std::string& drive, std::string* error) {
    auto out = std::make_unique<ReaderDrive>();
    std::string bus_error;
    out->devices = emu::InstallSystemDevices({}, &bus_error);
    if (!bus_error.empty()) {
        *error = "virtual bus: " + bus_error;
        return nullptr;
    }
    out->unit = std::make_unique<devices::CCDROMUnit>();
    bool opened;
    if (const auto address = devices::CSCSIAddress::FromText(drive)) {
        opened = out->unit->OpenByAddress(*address);
    } else {
        opened = out->unit->OpenByName(drive);
    }
    if (!opened) {
        *error = out->unit->Status() == devices::unit_status::kNotSupported
                     ? "'" + drive + "' is not a CD drive this program can read with"
                     : "cannot open '" + drive + "': no device answered there";
        return nullptr;
    }
    // The unit's reader must be a CCDReader. A drive whose reader is another type is refused with
    // its drive class in the text.
    out->reader = dynamic_cast<drives::CCDReader*>(out->unit->Reader());
    if (out->reader == nullptr) {
        *error = "'" + drive + "' (drive class " + std::to_string(out->unit->DriveClass()) +
                 ") has no reader in this program";
        return nullptr;
    }
    return out;
}

// Only ASC 0x3A, the case the texts below call "no disc", gets the tool's own words; any other
// cause goes to DriveFailureText. For a virtual drive, the bus drive at the same bus, target and
// LUN is asked why its disc file failed. An empty answer falls back to the vdisc insert hint.
std::string NotReadyText(ReaderDrive& drive, const std::string& name, const std::string& what) {
    if (drive.unit->Asc() != 0x3A) return DriveFailureText(*drive.unit, what);
    std::string problem;
    if (drive.IsVirtual()) {
        const auto address = drive.unit->Address();
        if (const auto virtual_drive = drive.devices.bus->Drive(address.Bus(), address.Target(), address.Lun()))
            problem = virtual_drive->DiscProblem();
    }
    if (!problem.empty()) return what + ": no disc in " + name + ": its disc file did not load: " + problem;
    return what + ": no disc in " + name + " (vantrel-cli vdisc insert " + name + " FILE puts one in)";
}

// With `what` "toc" and a sense message M the text is "toc: M", a newline, then the error line. An
// empty sense message leaves just "toc" before the newline.
std::string DriveFailureText(devices::CSCSIUnit& unit, const std::string& what) {
    const drives::DriveFailureReport report = drives::DescribeDriveFailure(unit);
    std::string text = what;
    if (!report.sense.message.empty()) text += ": " + std::string(report.sense.message);
    text += "\n" + report.error_line;
    return text;
}

// An address text is returned as is and also serves as the display name. A device name is opened
// on a temporary unit just long enough to read its address and two identity texts, then closed.
std::optional<devices::CSCSIAddress> ResolveDrive(const std::string& drive, std::string& name) {
    if (auto address = devices::CSCSIAddress::FromText(drive)) {
        name = drive;
        return address;
    }
    devices::CSCSIUnit unit;
    if (!unit.OpenByName(drive)) return std::nullopt;
    const auto address = unit.Address();
    // The display name becomes the given name followed by both identity texts in parentheses.
    name = drive + " (" + unit.IdentityText(0) + " " + unit.IdentityText(1) + ")";
    unit.Close();
    return address;
}

}  // namespace vantrel::cli
