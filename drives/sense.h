// Turning a failed drive command into what the user sees: the message chosen by the
// sense key (with its operation-window error code) and the SCSI error line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::devices {
class CSCSIUnit;
}

namespace vantrel::drives {

struct SenseKeyReport {
    std::string_view message;  // empty when the key has no message
    std::optional<int> error_code;
};

SenseKeyReport SenseKeyMessage(int sense_key);

// "%s (%x):  %s %02.2lx, %s %02.2lx, %s %02.2lx" with "SCSI error", the status, "Cmd",
// the operation code, "Code", ASC, "Qualifier", ASCQ.
std::string FormatScsiErrorLine(int unit_status, int opcode, int asc, int ascq);

struct DriveFailureReport {
    SenseKeyReport sense;
    std::string error_line;
};

// Reads the unit's status, operation code and sense (when valid; 0 otherwise) without
// disturbing the unit status.
DriveFailureReport DescribeDriveFailure(devices::CSCSIUnit& unit);

}  // namespace vantrel::drives
