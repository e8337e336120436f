// CCDDrive base operations through a unit on the virtual bus: unit ready with retries and
// sleeps, load and eject, READ CAPACITY edge values, READ TOC and READ HEADER with their
// "ASC/ASCQ 0 counts as success" rule (device failures only), and the fixed answers.
#include <gtest/gtest.h>

#include "devices/scsi_unit.h"
#include "drives/cd_drive.h"
#include "tests/devices/virtual_bus_fixture.h"

namespace vantrel::drives {
namespace {

using devices::CSCSIAddress;
using devices::CSCSIUnit;
using testing::TestBus;
using testing::TestMedium;
using Bytes = std::vector<std::uint8_t>;

// A drive that answers READ TOC (0x43) and READ HEADER (0x44) with set replies.
class ScriptedDrive final : public emu::VirtualDrive {
public:
    explicit ScriptedDrive(emu::VirtualDriveProfile profile) : VirtualDrive(std::move(profile)) {
        SetHandler(0x43, [this](const emu::VirtualCommand& c) {
            // The allocation length is CDB bytes 7 and 8, most significant first. For example, the
            // full READ TOC below sends 0x27, 0x10, which gives 10000.
            return Reply(c, toc, (static_cast<std::uint32_t>(c.Byte(7)) << 8) | c.Byte(8));
        }, true);
        SetHandler(0x44, [this](const emu::VirtualCommand& c) { return Reply(c, header, 8); }, true);
    }
    // Both replies are empty until a test sets them, and they are set before the command is sent.
    // The READ TOC case below sets toc to a header with first track 1 and last track 5, followed
    // by two more bytes.
    Bytes toc;
    Bytes header;
};

// The base class with the operations every reader must supply kept trivial; the parse
// keeps what it was given.
class BaseDrive final : public CCDDrive {
public:
    using CCDDrive::CCDDrive;
    // The assignment yields the stored value, so lba becomes 0 and the call returns 0.
    int StartOfLastSession(std::int32_t& lba) override { return lba = 0; }
    int CanReadTrackType(int) override { return 1; }
    int SetReadSpeed(int) override { return 0; }
    int PrepareTrackRead(const CTrackEntry&) override { return 0; }
    int ReadSectors(void*, std::uint32_t, std::int32_t) override { return 0; }
    int ReadSectorsSecondForm(void*, std::uint32_t, std::int32_t) override { return 0; }
    // Keeps up to the first 8 reply bytes and the length it was handed, so tests can check what
    // the base class passed in. It takes the first and last track from header bytes 2 and 3 and
    // adds one empty entry. It returns the unit's status unchanged.
    int ParseTableOfContents(const std::uint8_t* reply, std::size_t length, TrackList& tracks, int& first, int& last,
                             int&) override {
        parsed.assign(reply, reply + std::min<std::size_t>(length, 8));
        parsed_length = length;
        first = reply[2];
        last = reply[3];
        tracks.push_back(std::make_unique<CTrackEntry>());
        return Unit().Status();
    }
    // Counts calls, so a test can check that the base runs it once after a successful parse and
    // not at all after a failure.
    int FinishTrackList(TrackList&) override {
        ++finished;
        return Unit().Status();
    }
    Bytes parsed;
    std::size_t parsed_length = 0;
    int finished = 0;
};

// The bus has one target whose drive is a ScriptedDrive, reached through a unit at address
// 0,0,0,0. Every pause the drive asks for is recorded instead of slept.
struct Fixture {
    TestBus bus;
    CSCSIUnit unit;
    BaseDrive drive{unit};
    std::vector<std::chrono::milliseconds> sleeps;

    Fixture()
        : bus(emu::VirtualBusConfig{{emu::VirtualTargetConfig{}}, std::chrono::milliseconds(3000), {}},
              [](const emu::VirtualTargetConfig& t) { return std::make_shared<ScriptedDrive>(t.profile); }) {
        EXPECT_TRUE(unit.OpenByAddress(CSCSIAddress(0, 0, 0, 0)));
        drive.SetSleeper([this](std::chrono::milliseconds d) { sleeps.push_back(d); });
        // Cleared after the open, so the opcode lists the tests compare hold only their own
        // commands.
        bus.log->Clear();
    }
    // The cast holds because the bus factory builds every drive as a ScriptedDrive.
    ScriptedDrive& Drive() { return static_cast<ScriptedDrive&>(*bus.Drive(0)); }
    // A 1000-sector medium, so READ CAPACITY reports last LBA 999.
    void InsertDisc() { Drive().InsertMedium(std::make_shared<TestMedium>(1000)); }
};

TEST(CdDrive, TestUnitReadyRetries) {
    struct Case {
        const char* name;
        int retries;
        bool disc;
        const char* fault;
        int status;
        std::size_t commands;
        std::size_t sleeps;
    };
    // Each try is one TEST UNIT READY, and a 1000 ms pause follows every failed try, the last one
    // included. With two retries and no disc, that gives 3 commands and 3 pauses, and status 1000
    // is left in the unit as well. With the fault failing the first two tries, the third try is
    // ready after 2 pauses.
    const Case cases[] = {
        {"no retries, no disc", 0, false, nullptr, 1000, 1, 0},
        {"two retries, no disc", 2, false, nullptr, 1000, 3, 3},
        {"ready at once", 2, true, nullptr, 0, 1, 0},
        {"ready on the third try", 5, true, "00 02/04/01 times=2", 0, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.disc) f.InsertDisc();
        if (c.fault != nullptr) f.Drive().AddFault(*emu::FaultRule::Parse(c.fault, nullptr));
        EXPECT_EQ(f.drive.TestUnitReady(c.retries), c.status);
        EXPECT_EQ(f.unit.Status(), c.status);
        EXPECT_EQ(f.bus.log->Opcodes(), Bytes(c.commands, 0x00));
        EXPECT_EQ(f.sleeps, std::vector<std::chrono::milliseconds>(c.sleeps, std::chrono::milliseconds(1000)));
    }
}

TEST(CdDrive, LoadAndEject) {
    Fixture f;
    f.InsertDisc();
    // Eject sends two TEST UNIT READY commands, then START STOP UNIT with byte 4 = 0x02 (LoEj set,
    // Start clear). The tray is then open, so the next TEST UNIT READY fails with 3A/02.
    EXPECT_EQ(f.drive.LoadOrEject(false), 0);
    auto sent = f.bus.log->Sent();
    ASSERT_EQ(f.bus.log->Opcodes(), (Bytes{0x00, 0x00, 0x1B}));
    EXPECT_EQ(sent[2].Cdb(), (Bytes{0x1B, 0, 0, 0, 0x02, 0}));
    EXPECT_EQ(f.unit.TestUnitReady(), 6);
    EXPECT_EQ(f.unit.AscAscq(), 0x3A02) << "tray open";

    f.bus.log->Clear();
    // The two TEST UNIT READY commands fail on the open tray, yet loading still returns 0. Byte 4
    // = 0x03 sets both LoEj and Start.
    EXPECT_EQ(f.drive.LoadOrEject(true), 0) << "the unit ready results before it do not count";
    sent = f.bus.log->Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].Cdb(), (Bytes{0x1B, 0, 0, 0, 0x03, 0}));
    EXPECT_EQ(f.unit.TestUnitReady(), 0);

    // With the background flag the command is only started.
    f.unit.SetBackgroundRequest(true);
    // A return of 1 means started, not finished. Wait later gives 0, and the background flag is
    // cleared afterward.
    EXPECT_EQ(f.drive.LoadOrEject(false), 1);
    EXPECT_EQ(f.unit.Wait(), 0);
    EXPECT_FALSE(f.unit.BackgroundRequest());
}

TEST(CdDrive, ReadCapacity) {
    struct Case {
        const char* name;
        Bytes reply;  // replaces the drive's first four bytes; empty = as the drive said
        std::int32_t last;
    };
    // The hook overwrites the returned last LBA. 0x000514C7 is 327680 + 5319 = 332999 and is kept,
    // while the three out-of-range values each read as 0.
    const Case cases[] = {
        {"drive's answer", {}, 999},
        {"0x00FFFFFF", {0x00, 0xFF, 0xFF, 0xFF}, 0},
        {"0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"negative", {0x80, 0x00, 0x00, 0x01}, 0},
        {"large", {0x00, 0x05, 0x14, 0xC7}, 332999},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.InsertDisc();
        if (!c.reply.empty()) {
            f.bus.log->SetAfterHook([&](platform::PassThroughBlock& b, std::uint8_t* data, platform::PassThroughOutcome&) {
                if (b.Cdb()[0] == 0x25) std::copy(c.reply.begin(), c.reply.end(), data);
            });
        }
        // Starts at -5, so a result of 0 shows the value was written.
        std::int32_t last = -5;
        EXPECT_EQ(f.drive.ReadCapacity(last), 0) << c.name;
        EXPECT_EQ(last, c.last) << c.name;
        EXPECT_EQ(f.bus.log->Sent().back().Cdb(), (Bytes{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
    // Without a disc the call returns 6 and leaves last untouched.
    Fixture empty;
    std::int32_t last = 7;
    EXPECT_EQ(empty.drive.ReadCapacity(last), 6);
    EXPECT_EQ(last, 7);
}

// READ TOC and the first/last track form: a failure with ASC and ASCQ 0 reported by the
// device counts as success; any other failure, and every failure below the device, does not.
TEST(CdDrive, TableOfContentsFailuresWithZeroAscCountOnlyFromTheDevice) {
    struct Case {
        const char* name;
        const char* fault;
        bool adapter_failure;
        int status;
    };
    const Case cases[] = {
        {"good", nullptr, false, 0},
        {"check condition 05/00/00", "43 05/00/00", false, 0},
        {"check condition 00/00/00", "43 00/00/00", false, 0},
        {"check condition 05/24/00", "43 05/24/00", false, 6},
        {"adapter failure", nullptr, true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool full : {true, false}) {
            Fixture f;
            f.InsertDisc();
            f.Drive().toc = {0x00, 0x20, 0x01, 0x05, 0xAA, 0xBB};
            if (c.fault != nullptr) f.Drive().AddFault(*emu::FaultRule::Parse(c.fault, nullptr));
            if (c.adapter_failure) {
                f.bus.log->SetAfterHook([](platform::PassThroughBlock& b, std::uint8_t*, platform::PassThroughOutcome& o) {
                    // Host status 0x07 fails the command below the device with no sense data, so
                    // ASC/ASCQ stay 0. It must still fail with 6.
                    if (b.Cdb()[0] == 0x43) o.host_status = 0x07;
                });
            }
            int first = -1, last = -1, disc_type = 0;
            CCDDrive::TrackList tracks;
            const int status = full ? f.drive.ReadTableOfContents(tracks, first, last, disc_type)
                                    : f.drive.FirstAndLastTrack(first, last);
            EXPECT_EQ(status, c.status) << (full ? "full" : "first/last");
            EXPECT_EQ(f.unit.Status(), c.status);
            const auto sent = f.bus.log->Sent();
            ASSERT_EQ(sent.size(), 1u);
            if (full) {
                // The full form asks for 10000 bytes, yet the parse is handed 10005, not the 6
                // bytes the drive returned.
                EXPECT_EQ(sent[0].Cdb(), (Bytes{0x43, 0x02, 0, 0, 0, 0, 0, 0x27, 0x10, 0x80}));
                EXPECT_EQ(sent[0].block.DataTransferLength(), 10000u);
                EXPECT_EQ(f.drive.finished, c.status == 0 ? 1 : 0);
                EXPECT_EQ(tracks.size(), c.status == 0 ? 1u : 0u);
                if (c.status == 0) { EXPECT_EQ(f.drive.parsed_length, 10005u); }
                f.drive.FreeTrackList(tracks);
                EXPECT_TRUE(tracks.empty());
            } else {
                // The first/last form asks only for the 4-byte header.
                EXPECT_EQ(sent[0].Cdb(), (Bytes{0x43, 0, 0, 0, 0, 0, 0, 0, 4, 0}));
                EXPECT_EQ(sent[0].block.DataTransferLength(), 4u);
            }
            // First and last come from the scripted header only when no fault replaced the reply.
            if (c.status == 0 && c.fault == nullptr) {
                EXPECT_EQ(first, 1);
                EXPECT_EQ(last, 5);
            }
        }
    }
}

TEST(CdDrive, SectorDataModeFromReadHeader) {
    struct Case {
        std::uint8_t mode_byte;
        int status;
        int mode;
    };
    // Mode bytes 1 and 2 come back as the mode. Bytes 0 and 3 give status 1002 and leave mode at
    // -1, in both forms.
    const Case cases[] = {{1, 0, 1}, {2, 0, 2}, {0, 1002, -1}, {3, 1002, -1}};
    for (const auto& c : cases) {
        for (bool second_form : {false, true}) {
            Fixture f;
            f.InsertDisc();
            f.Drive().header = {c.mode_byte, 0, 0, 0, 0, 0, 0x02, 0x00};
            int mode = -1;
            const int status = second_form ? f.drive.SectorDataModeSecondForm(0x00012345, mode)
                                           : f.drive.SectorDataMode(0x00012345, mode);
            EXPECT_EQ(status, c.status) << int(c.mode_byte);
            EXPECT_EQ(mode, c.mode);
            // The LBA 0x00012345 goes into CDB bytes 2 to 5, most significant first, with an
            // allocation length of 8.
            EXPECT_EQ(f.bus.log->Sent().at(0).Cdb(), (Bytes{0x44, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 8, 0}));
        }
    }
    Fixture no_disc;
    int mode = -1;
    EXPECT_EQ(no_disc.drive.SectorDataMode(0, mode), 6);
}

// None of these sends a command. Each optional operation returns 6 and sets the unit status to 6,
// which is why the status is reset to 0 between calls.
TEST(CdDrive, FixedAnswers) {
    Fixture f;
    EXPECT_TRUE(f.drive.TimesInBcd());
    EXPECT_EQ(f.drive.OptionalOperation14(), 6);
    f.unit.SetStatus(0);
    EXPECT_EQ(f.drive.OptionalOperation15(), 6);
    f.unit.SetStatus(0);
    EXPECT_EQ(f.drive.OptionalOperation16(), 6);
    EXPECT_EQ(f.unit.Status(), 6);
    EXPECT_EQ(f.drive.FirmwareUpdateInstructions(),
              (std::vector<std::string>{"Wait until all activity finishes on the drive",
                                        "lights then power-off the entire system."}));
    EXPECT_TRUE(f.bus.log->Sent().empty());
}

}  // namespace
}  // namespace vantrel::drives
