// Sense-key messages and the SCSI error line.
#include "drives/sense.h"

#include <cstdio>

#include "devices/scsi_unit.h"

namespace vantrel::drives {

SenseKeyReport SenseKeyMessage(int sense_key) {
    switch (sense_key) {
        case 0: return {"The drive did not report back a specific error (I.4)", 3};
        case 1:
        // Keys 1 and 7 share error code 2 with no message, and key 5 below likewise carries code 7
        // without a message.
        case 7: return {"", 2};
        case 2: return {"The CD-R/RW drive reported back as not-ready (I.5)", 4};
        case 3: return {"An unrecoverable media error was detected (I.6)", 5};
        case 4: return {"A CD-R/RW drive hardware error was detected (I.7)", 6};
        case 5: return {"", 7};
        case 6: return {"An external action has affected the CD-R/RW drive (I.9)", 8};
        case 8: return {"A blank disc or end-of-disc has been reported (I.10)", 9};
        case 11: return {"The CD-R/RW drive aborted the operation (I.11)", 10};
        case 13: return {"A volume overflow situation was reported (I.12)", 11};
        case 14: return {"A data miscompare situation was reported (I.13)", 12};
        // Keys 9, 10, 12, negative keys and keys above 14 get neither a message nor an error code.
        default: return {"", std::nullopt};
    }
}

std::string FormatScsiErrorLine(int unit_status, int opcode, int asc, int ascq) {
    char line[160];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    // Each byte is masked to 0-255 and printed with at least two hex digits, while the status is
    // printed as plain hex. For example, status 2, opcode 0x2A, ASC 4 and ASCQ 1 give "SCSI error
    // (2):  Cmd 2a, Code 04, Qualifier 01".
    std::snprintf(line, sizeof line, "%s (%x):  %s %02.2lx, %s %02.2lx, %s %02.2lx", "SCSI error",
                  static_cast<unsigned>(unit_status), "Cmd", static_cast<unsigned long>(opcode & 0xFF), "Code",
                  static_cast<unsigned long>(asc & 0xFF), "Qualifier", static_cast<unsigned long>(ascq & 0xFF));
#pragma GCC diagnostic pop
    return line;
}

// The status is captured before the sense accessors run and written back afterwards, so the caller
// still sees the failed command's status. When the sense is not valid, key 0 yields the "no
// specific error" message with code 3.
DriveFailureReport DescribeDriveFailure(devices::CSCSIUnit& unit) {
    const int status = unit.Status();
    int key = 0, asc = 0, ascq = 0;
    if (unit.HasValidSense()) {
        key = unit.SenseKey();
        asc = unit.Asc();
        ascq = unit.Ascq();
    }
    unit.SetStatus(status);
    return {SenseKeyMessage(key), FormatScsiErrorLine(status, unit.Opcode(), asc, ascq)};
}

}  // namespace vantrel::drives
