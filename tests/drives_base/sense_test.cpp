// Reporting a failed drive command: the sense-key messages with their operation-window
// codes, the SCSI error line, and both taken from real failures on the virtual bus.
#include <gtest/gtest.h>

#include "devices/scsi_unit.h"
#include "drives/cd_drive.h"
#include "drives/sense.h"
#include "tests/devices/virtual_bus_fixture.h"

namespace vantrel::drives {
namespace {

// Keys 1, 5 and 7 have no message but still have a code, and keys 1 and 7 share code 2. Keys 9,
// 10, 12 and 15 have neither a message nor a code.
TEST(Sense, MessageAndCodeForEveryKey) {
    struct Case {
        int key;
        const char* message;
        std::optional<int> code;
    };
    const Case cases[] = {
        {0, "The drive did not report back a specific error (I.4)", 3},
        {1, "", 2},
        {2, "The CD-R/RW drive reported back as not-ready (I.5)", 4},
        {3, "An unrecoverable media error was detected (I.6)", 5},
        {4, "A CD-R/RW drive hardware error was detected (I.7)", 6},
        {5, "", 7},
        {6, "An external action has affected the CD-R/RW drive (I.9)", 8},
        {7, "", 2},
        {8, "A blank disc or end-of-disc has been reported (I.10)", 9},
        {9, "", std::nullopt},
        {10, "", std::nullopt},
        {11, "The CD-R/RW drive aborted the operation (I.11)", 10},
        {12, "", std::nullopt},
        {13, "A volume overflow situation was reported (I.12)", 11},
        {14, "A data miscompare situation was reported (I.13)", 12},
        {15, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto report = SenseKeyMessage(c.key);
        EXPECT_EQ(report.message, c.message) << c.key;
        EXPECT_EQ(report.error_code, c.code) << c.key;
    }
}

TEST(Sense, ErrorLineFormat) {
    struct Case {
        int status, opcode, asc, ascq;
        const char* line;
    };
    // The status is printed in lowercase hex without padding: 1505 is 0x5E1, shown as 5e1, and
    // 1000 is 0x3E8, shown as 3e8. The opcode, ASC and ASCQ are always two hex digits.
    const Case cases[] = {
        {6, 0x2A, 0x0C, 0x09, "SCSI error (6):  Cmd 2a, Code 0c, Qualifier 09"},
        {1505, 0x2A, 0x64, 0x00, "SCSI error (5e1):  Cmd 2a, Code 64, Qualifier 00"},
        {1000, 0x00, 0x3A, 0x02, "SCSI error (3e8):  Cmd 00, Code 3a, Qualifier 02"},
        {6, 0xFF, 0xFF, 0xFF, "SCSI error (6):  Cmd ff, Code ff, Qualifier ff"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatScsiErrorLine(c.status, c.opcode, c.asc, c.ascq), c.line);
}

TEST(Sense, ReportsOfRealFailures) {
    struct Case {
        const char* name;
        const char* fault;
        bool insert_disc;
        bool refuse;
        std::uint8_t opcode;
        const char* message;
        const char* line;
    };
    // ASC 20/00 and 0C/09 carry sense key 5, whose message is empty, so only the line describes
    // them. A refused transfer leaves all sense bytes 0, which gives the key 0 message with status
    // 6.
    const Case cases[] = {
        {"no disc", nullptr, false, false, 0x00, "The CD-R/RW drive reported back as not-ready (I.5)",
         "SCSI error (6):  Cmd 00, Code 3a, Qualifier 00"},
        {"unknown command", nullptr, true, false, 0x2A, "", "SCSI error (6):  Cmd 2a, Code 20, Qualifier 00"},
        {"media error", "28 03/11/05", true, false, 0x28, "An unrecoverable media error was detected (I.6)",
         "SCSI error (6):  Cmd 28, Code 11, Qualifier 05"},
        {"loss of streaming", "2a 05/0c/09", true, false, 0x2A, "", "SCSI error (6):  Cmd 2a, Code 0c, Qualifier 09"},
        {"refused by the transport", nullptr, true, true, 0x28,
         "The drive did not report back a specific error (I.4)", "SCSI error (6):  Cmd 28, Code 00, Qualifier 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestBus bus(emu::DefaultVirtualBusConfig());
        if (c.insert_disc) bus.Drive(1)->InsertMedium(std::make_shared<testing::TestMedium>(100));
        if (c.fault != nullptr) bus.Drive(1)->AddFault(*emu::FaultRule::Parse(c.fault, nullptr));
        devices::CSCSIUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(devices::CSCSIAddress(0, 0, 1, 0)));
        if (c.refuse) bus.log->RefuseNext(1);
        std::vector<std::uint8_t> buffer(2048);
        // Data commands use a 10-byte CDB with transfer length 1 in byte 8. TEST UNIT READY is
        // replaced by its 6-byte form with no data.
        unit.SetCdb({c.opcode, 0, 0, 0, 0, 0, 0, 0, c.opcode == 0 ? std::uint8_t{0} : std::uint8_t{1}, 0});
        if (c.opcode == 0) unit.SetCdb({0, 0, 0, 0, 0, 0});
        EXPECT_EQ(unit.Execute(buffer.data(), c.opcode == 0 ? 0 : 2048, c.opcode == 0x2A ? 1 : 0), 6);
        const auto report = DescribeDriveFailure(unit);
        EXPECT_EQ(report.sense.message, c.message);
        EXPECT_EQ(report.error_line, c.line);
        EXPECT_EQ(unit.Status(), 6) << "reporting leaves the status as it was";
    }
}

TEST(Sense, DriveLevelStatusInTheLine) {
    testing::TestBus bus(emu::DefaultVirtualBusConfig());
    devices::CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(devices::CSCSIAddress(0, 0, 1, 0)));
    unit.TestUnitReady();  // no disc
    // The line shows the drive-level 1000 as 3e8, while ASC/ASCQ and code 4 (sense key 2) still
    // come from the failed TEST UNIT READY.
    unit.SetStatus(1000);   // what the unit-ready retries of a drive leave
    const auto report = DescribeDriveFailure(unit);
    EXPECT_EQ(report.error_line, "SCSI error (3e8):  Cmd 00, Code 3a, Qualifier 00");
    EXPECT_EQ(report.sense.error_code, 4);
    EXPECT_EQ(unit.Status(), 1000);
}

}  // namespace
}  // namespace vantrel::drives
