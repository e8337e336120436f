// CSCSIUnit through the pass-through transport and the virtual bus: the command blocks it
// builds, ATAPI padding, sense capture and its accessors, block sizes, start and wait,
// background requests, bounded waits, open and close, exclusive access and the log.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "devices/device_log.h"
#include "devices/scsi_unit.h"
#include "tests/devices/virtual_bus_fixture.h"

namespace vantrel::devices {
namespace {

using testing::Target;
using testing::TestBus;
using testing::TestMedium;
using Bytes = std::vector<std::uint8_t>;

// A bus with a SCSI-2 drive on target 0 and an ATAPI drive (ANSI version 0) on target 1.
emu::VirtualBusConfig TwoDrives() {
    // Both drives get the mmc-cdrw family and differ only in the version argument, 2 or 0. The
    // version-0 drive on target 1 is the one IsAtapi reports.
    emu::VirtualBusConfig config;
    config.targets = {Target(0, "VANTREL", "VIRTUAL CD-RW", 2), Target(1, "VANTREL", "VIRTUAL CD-RW", 0)};
    config.targets[0].profile.family = config.targets[1].profile.family = "mmc-cdrw";
    return config;
}

// Every address built here is on adapter 0, bus 0. Target and LUN are cast to bytes.
CSCSIAddress At(int target, int lun = 0) {
    return CSCSIAddress(0, 0, static_cast<std::uint8_t>(target), static_cast<std::uint8_t>(lun));
}

// A default address has adapter 0xFF and counts as not selected. Serialize, Deserialize and the
// text form all use the field order adapter, bus, target, LUN.
TEST(ScsiAddress, ConstructionArchiveFormAndText) {
    const CSCSIAddress none;
    EXPECT_EQ(none.HostAdapter(), 0xFF);
    EXPECT_FALSE(none.IsSelected());
    const CSCSIAddress a(2, 0, 5, 3);
    EXPECT_EQ(a.Serialize(), (std::array<std::uint8_t, 4>{2, 0, 5, 3}));
    EXPECT_EQ(CSCSIAddress::Deserialize({2, 0, 5, 3}), a);
    EXPECT_FALSE(a == CSCSIAddress(2, 0, 5, 4));
    EXPECT_EQ(a.ToText(), "2:0:5:3");
    EXPECT_EQ(CSCSIAddress::FromText("2:0:5:3"), a);
    // FromText needs exactly four fields, each a decimal number from 0 to 255. Empty fields,
    // letters, a minus sign and 256 are all refused.
    for (const char* bad : {"", "1:2:3", "1:2:3:4:5", "256:0:0:0", "a:0:0:0", "1::2:3", "-1:0:0:0"})
        EXPECT_FALSE(CSCSIAddress::FromText(bad).has_value()) << bad;
}

TEST(ScsiUnit, BlockSizeCodes) {
    const std::pair<int, int> table[] = {{1, 512}, {2, 2048}, {3, 2324}, {4, 2332}, {5, 2336}, {6, 2352}};
    for (const auto& [code, bytes] : table) {
        EXPECT_EQ(BlockSizeBytes(code), bytes);
        EXPECT_EQ(BlockSizeCode(bytes), code);
    }
    EXPECT_EQ(BlockSizeCode(2340), 2340);  // not in the table: the byte value itself
}

TEST(ScsiUnit, CommandOperationsSendTheseBlocks) {
    TestBus bus(TwoDrives());
    // For mode select, the two flags set bit 0 (save) and bit 4 (page format) of CDB byte 1:
    // true,true gives 0x11 and false,false gives 0x00. The ATAPI form still sends 0x11 for
    // true,false. Read(10) puts the LBA big-endian in bytes 2 to 5 and the block count in bytes 7
    // and 8, so 3 blocks of 512 make 1536 bytes.
    struct Case {
        const char* name;
        int target;
        std::function<void(CSCSIUnit&, std::uint8_t*)> run;
        Bytes cdb;
        std::uint8_t direction;  // pass-through block byte 8
        std::uint32_t length;
        Bytes data_out;
    };
    // Mode sense asks for the page length plus 12 on the 6-byte form, so 20 becomes 32. On the
    // ATAPI 10-byte form it asks for the length plus 8, so 300 becomes 308, sent as 0x01 0x34.
    // Control 1 sets 0x40 on the page byte and control 7 sets 0x80. SynchronizeCache puts 0x0102
    // in the count and 0x10 in the LBA. SetBlockSize(6, 0x81) sends a header with descriptor
    // length 8, then density 0x81 and block length 0x000930, which is 2352.
    const Case cases[] = {
        {"test unit ready", 0, [](CSCSIUnit& u, std::uint8_t*) { u.TestUnitReady(); }, {0, 0, 0, 0, 0, 0}, 2, 0, {}},
        {"test unit ready, ATAPI", 1, [](CSCSIUnit& u, std::uint8_t*) { u.TestUnitReady(); }, Bytes(12, 0), 2, 0, {}},
        {"mode sense(6)", 0, [](CSCSIUnit& u, std::uint8_t* b) { u.ModeSense(b, 20, 0x2A, 0); },
         {0x1A, 0, 0x2A, 0, 32, 0}, 1, 32, {}},
        {"mode sense changeable", 0, [](CSCSIUnit& u, std::uint8_t* b) { u.ModeSense(b, 20, 0x05, 1); },
         {0x1A, 0, 0x45, 0, 32, 0}, 1, 32, {}},
        {"mode sense other control is default", 0, [](CSCSIUnit& u, std::uint8_t* b) { u.ModeSense(b, 20, 0x05, 7); },
         {0x1A, 0, 0x85, 0, 32, 0}, 1, 32, {}},
        {"mode sense(10), ATAPI", 1, [](CSCSIUnit& u, std::uint8_t* b) { u.ModeSense(b, 300, 0x2A, 0); },
         {0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x34, 0, 0, 0}, 1, 308, {}},
        {"mode select(6) save + page format", 0,
         [](CSCSIUnit& u, std::uint8_t* b) { u.ModeSelect(b, 12, true, true); }, {0x15, 0x11, 0, 0, 12, 0}, 0, 12,
         Bytes(12, 0)},
        {"mode select(6) plain", 0, [](CSCSIUnit& u, std::uint8_t* b) { u.ModeSelect(b, 12, false, false); },
         {0x15, 0x00, 0, 0, 12, 0}, 0, 12, Bytes(12, 0)},
        {"mode select(10), ATAPI", 1, [](CSCSIUnit& u, std::uint8_t* b) { u.ModeSelect(b, 12, true, false); },
         {0x55, 0x11, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0}, 0, 12, Bytes(12, 0)},
        {"read(10)", 0, [](CSCSIUnit& u, std::uint8_t* b) { u.Read(b, 3, 0x01020304, 512); },
         {0x28, 0, 1, 2, 3, 4, 0, 0, 3, 0}, 1, 1536, {}},
        {"synchronize cache", 0, [](CSCSIUnit& u, std::uint8_t*) { u.SynchronizeCache(0x0102, 0x10); },
         {0x35, 0, 0, 0, 0, 0x10, 0, 0x01, 0x02, 0}, 2, 0, {}},
        {"set block size", 0, [](CSCSIUnit& u, std::uint8_t*) { u.SetBlockSize(6, 0x81); },
         {0x15, 0x10, 0, 0, 12, 0}, 0, 12, {0, 0, 0, 8, 0x81, 0, 0, 0, 0, 0, 0x09, 0x30}},
    };
    // Each case gets a new unit, and the log is cleared after the open. Opening sends an INQUIRY
    // of its own, which would otherwise be the first block sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSCSIUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(At(c.target)));
        bus.log->Clear();
        std::vector<std::uint8_t> buffer(2048, 0);
        c.run(unit, buffer.data());
        const auto sent = bus.log->Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].Cdb(), c.cdb);
        EXPECT_EQ(sent[0].block.DataIn(), c.direction);
        EXPECT_EQ(sent[0].block.DataTransferLength(), c.length);
        if (!c.data_out.empty()) { EXPECT_EQ(sent[0].data_out, c.data_out); }
    }
}

TEST(ScsiUnit, AtapiPadsShortBlocksToTwelveBytes) {
    TestBus bus(TwoDrives());
    CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(At(1)));
    ASSERT_TRUE(unit.IsAtapi());
    // Blocks of 6 and 10 bytes come back as 12 bytes with zeros after the command, and GetCdb
    // reports 12.
    for (std::size_t n : {6u, 10u, 12u}) {
        Bytes cdb(n, 0xEE);
        unit.SetCdb(cdb.data(), n);
        Bytes copy(16, 0x55);
        EXPECT_EQ(unit.GetCdb(copy.data(), copy.size()), 12u);
        Bytes expected(12, 0);
        std::fill_n(expected.begin(), n, 0xEE);
        EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 12), expected) << n;
    }
    // A SCSI unit keeps its length; more than the capacity is cut.
    CSCSIUnit scsi;
    ASSERT_TRUE(scsi.OpenByAddress(At(0)));
    Bytes long_cdb(20, 1);
    scsi.SetCdb(long_cdb.data(), long_cdb.size());
    std::uint8_t first = 0;
    // GetCdb reports the full held length, 16, even when the buffer takes only one byte. With a
    // null buffer it only reports the length.
    EXPECT_EQ(scsi.GetCdb(&first, 1), 16u);
    EXPECT_EQ(first, 1);
    scsi.SetCdb({0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(scsi.GetCdb(nullptr, 0), 6u);
}

TEST(ScsiUnit, ModePageStartsTwelveBytesIntoTheBufferOnBothForms) {
    TestBus bus(TwoDrives());
    for (int target : {0, 1}) {
        CSCSIUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(At(target)));
        // The buffer is filled with 0xAA so the checks see bytes the drive wrote. On both forms
        // the page starts at byte 12.
        std::vector<std::uint8_t> buffer(64 + 12, 0xAA);
        ASSERT_EQ(unit.ModeSense(buffer.data(), 22, 0x2A, 0), 0) << target;
        // The low six bits of byte 12 hold the page code; the mask drops the top two flag bits.
        EXPECT_EQ(buffer[12] & 0x3F, 0x2A) << target;
        EXPECT_EQ(buffer[13], 20) << target;  // the page's own length byte
    }
}

TEST(ScsiUnit, ReadWithBlockSizeZeroUsesTheCurrentSize) {
    TestBus bus(TwoDrives());
    std::vector<std::uint8_t> buffer(4 * 2352);

    CSCSIUnit scsi;
    ASSERT_TRUE(scsi.OpenByAddress(At(0)));
    // On the SCSI drive the size change goes out as a mode select, and the drive's block length
    // afterwards reads 2048.
    ASSERT_EQ(scsi.SetBlockSize(2, 0), 0);
    EXPECT_EQ(scsi.CurrentBlockBytes(), 2048);
    EXPECT_EQ(bus.Drive(0)->BlockLength(), 2048u);  // the drive took the mode select
    bus.log->Clear();
    // Block size 0 makes Read use the unit's current size, so 3 blocks of 2048 request 6144 bytes.
    scsi.Read(buffer.data(), 3, 0, 0);
    ASSERT_EQ(bus.log->Sent().size(), 1u);
    EXPECT_EQ(bus.log->Sent()[0].block.DataTransferLength(), 3u * 2048);

    CSCSIUnit atapi;
    ASSERT_TRUE(atapi.OpenByAddress(At(1)));
    bus.log->Clear();
    // The ATAPI unit only stores code 6, so the next read uses 2352 bytes per block: 4 blocks
    // request 9408 bytes.
    ASSERT_EQ(atapi.SetBlockSize(6, 0), 0);
    EXPECT_TRUE(bus.log->Sent().empty()) << "an ATAPI unit sends nothing for set block size";
    EXPECT_EQ(atapi.CurrentBlockCode(), 6);
    EXPECT_EQ(atapi.CurrentBlockBytes(), 2352);
    atapi.Read(buffer.data(), 4, 0, 0);
    ASSERT_EQ(bus.log->Sent().size(), 1u);
    EXPECT_EQ(bus.log->Sent()[0].block.DataTransferLength(), 4u * 2352);
}

TEST(ScsiUnit, SenseIsCapturedFromCheckConditionOnly) {
    TestBus bus(TwoDrives());
    CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(At(0)));

    // Good request: no sense; every accessor answers 0 and turns the status into 9.
    bus.Drive(0)->InsertMedium(std::make_shared<TestMedium>(100));
    ASSERT_EQ(unit.TestUnitReady(), 0);
    using Accessor = int (CSCSIUnit::*)();
    for (Accessor get : {&CSCSIUnit::SenseKey, &CSCSIUnit::Asc, &CSCSIUnit::Ascq, &CSCSIUnit::AscAscq}) {
        // Status is reset to 0 before each call, so the 9 seen afterwards comes from that accessor
        // alone.
        unit.SetStatus(0);
        EXPECT_EQ((unit.*get)(), 0);
        EXPECT_EQ(unit.Status(), 9);
    }

    // No disc: check condition with fixed-format sense 02/3A/00.
    bus.Drive(0)->RemoveMedium();
    EXPECT_EQ(unit.TestUnitReady(), 6);
    ASSERT_TRUE(unit.HasValidSense());
    EXPECT_EQ(unit.SenseKey(), 2);
    EXPECT_EQ(unit.Asc(), 0x3A);
    EXPECT_EQ(unit.Ascq(), 0);
    // AscAscq joins the two codes with the ASC in the high byte, so 0x3A and 0x00 give 0x3A00.
    // Byte 0 of the area, 0x70, is the fixed-format response code.
    EXPECT_EQ(unit.AscAscq(), 0x3A00);
    EXPECT_EQ(unit.Status(), 6);
    EXPECT_EQ(unit.SenseArea()[0], 0x70);

    // The next request clears what the last one left.
    bus.Drive(0)->InsertMedium(std::make_shared<TestMedium>(100));
    EXPECT_EQ(unit.TestUnitReady(), 0);
    EXPECT_FALSE(unit.HasValidSense());
}

TEST(ScsiUnit, SenseByteTwoOfCdReadsAsKeyZero) {
    TestBus bus(TwoDrives());
    CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(At(0)));
    bus.log->SetAfterHook([](platform::PassThroughBlock& block, std::uint8_t*, platform::PassThroughOutcome&) {
        // The hook changes byte 2 only for test unit ready (opcode 0x00). With 0xCD there,
        // SenseKey answers 0 rather than the low four bits, 0x0D, while Asc still reads 0x3A from
        // the drive's sense.
        if (block.Cdb()[0] == 0x00) block.Sense()[2] = 0xCD;
    });
    EXPECT_EQ(unit.TestUnitReady(), 6);  // no disc
    ASSERT_TRUE(unit.HasValidSense());
    EXPECT_EQ(unit.SenseKey(), 0);
    EXPECT_EQ(unit.Asc(), 0x3A);
}

TEST(ScsiUnit, NoSenseWithoutAutoSenseOrForRequestSenseItself) {
    TestBus bus("[target 0]\nfault = 03 05/24/00\n");
    CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(At(0)));
    // With auto sense off, the failed test unit ready leaves no sense. With it on, the failing
    // REQUEST SENSE (opcode 03) sent through Execute still records no sense of its own.
    unit.SetAutoSense(false);
    EXPECT_EQ(unit.TestUnitReady(), 6);
    EXPECT_FALSE(unit.HasValidSense());

    unit.SetAutoSense(true);
    std::uint8_t reply[18] = {};
    unit.SetCdb({0x03, 0, 0, 0, 18, 0});
    EXPECT_EQ(unit.Execute(reply, sizeof reply, 0), 6);
    EXPECT_FALSE(unit.HasValidSense());
}

// Failures below the device (refusal, adapter or system error) give status 6 and never
// sense, whatever bytes happen to sit in the sense area of the block.
TEST(ScsiUnit, TransportFailuresGiveStatusSixWithoutSense) {
    struct Case {
        const char* name;
        bool refuse;
        std::function<void(platform::PassThroughOutcome&)> spoil;
    };
    const Case cases[] = {
        {"refused at issue", true, nullptr},
        {"system call failed", false, [](platform::PassThroughOutcome& o) { o.system_ok = false; }},
        {"host adapter status", false, [](platform::PassThroughOutcome& o) { o.host_status = 0x07; }},
        {"driver status", false, [](platform::PassThroughOutcome& o) { o.driver_status = 0x04; }},
        {"timed out", false, [](platform::PassThroughOutcome& o) { o.timed_out = true; }},
    };
    // Each case gets a new bus, so one case's hook or refusal cannot reach the next. Each starts
    // out holding the no-disc sense, so the checks show the failure cleared it: zeros in the first
    // 14 bytes, key 0, and status 9 set by the SenseKey call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus(TwoDrives());
        CSCSIUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(At(0)));
        EXPECT_EQ(unit.TestUnitReady(), 6);  // no disc: sense 02/3A/00 is held now
        ASSERT_TRUE(unit.HasValidSense());
        if (c.refuse) {
            bus.log->RefuseNext(1);
        } else {
            // The hook edits only the outcome the transport reports. The drive's reply, still a
            // check condition with sense, stays in the block.
            bus.log->SetAfterHook([&](platform::PassThroughBlock&, std::uint8_t*, platform::PassThroughOutcome& o) {
                c.spoil(o);
            });
        }
        EXPECT_EQ(unit.TestUnitReady(), 6);
        EXPECT_FALSE(unit.HasValidSense());
        EXPECT_EQ(std::vector<std::uint8_t>(unit.SenseArea(), unit.SenseArea() + 14), std::vector<std::uint8_t>(14, 0));
        EXPECT_EQ(unit.SenseKey(), 0);
        EXPECT_EQ(unit.Status(), 9);
    }
}

TEST(ScsiUnit, ShortTransferOnAGoodReadIsGood) {
    TestBus bus(TwoDrives());
    // 333000 blocks give a last block address of 332999. READ CAPACITY (0x25) returns it
    // big-endian in bytes 0 to 3.
    bus.Drive(0)->InsertMedium(std::make_shared<TestMedium>(333000));
    CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(At(0)));
    std::uint8_t reply[16];
    std::memset(reply, 0xEE, sizeof reply);
    unit.SetCdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(unit.Execute(reply, sizeof reply, 0), 0);  // the drive sends 8 of 16 bytes
    EXPECT_EQ(reply[0], 0x00);
    EXPECT_EQ(reply[2], 0x14);  // 332999 = 0x000514C7
    EXPECT_EQ(reply[3], 0xC7);
    EXPECT_EQ(reply[8], 0xEE);  // nothing was made up past what came back
}

TEST(ScsiUnit, ClosedUnitSendsNothing) {
    TestBus bus(TwoDrives());
    CSCSIUnit unit;
    // Until the unit is opened, and again after Close, commands return 5 and send nothing. The
    // identity accessors then fall back to empty text, adapter 0xFF, ANSI version -1 and
    // peripheral type 31.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(unit.IdentityText(i), "");
    EXPECT_EQ(unit.TestUnitReady(), 5);
    ASSERT_TRUE(unit.OpenByAddress(At(0)));
    EXPECT_EQ(unit.IdentityText(0), "Vantrel");
    unit.Close();
    bus.log->Clear();
    std::uint8_t buffer[64];
    EXPECT_EQ(unit.TestUnitReady(), 5);
    EXPECT_EQ(unit.Read(buffer, 1, 0, 16), 5);
    EXPECT_EQ(unit.Start(nullptr, 0, 0), 5);
    EXPECT_TRUE(bus.log->Sent().empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(unit.IdentityText(i), "");
    EXPECT_EQ(unit.Address().HostAdapter(), 0xFF);
    EXPECT_EQ(unit.AnsiVersion(), -1);
    EXPECT_EQ(unit.PeripheralType(), 31);
}

TEST(ScsiUnit, StartAndWait) {
    TestBus bus(TwoDrives());
    bus.Drive(0)->InsertMedium(std::make_shared<TestMedium>(10));
    CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(At(0)));
    unit.SetCdb({0x00, 0, 0, 0, 0, 0});
    // Start returns 1 while the request is pending. Wait returns its final status, 0, and consumes
    // it, so a second Wait returns 3.
    EXPECT_EQ(unit.Start(nullptr, 0, 0), 1);
    EXPECT_EQ(unit.Wait(), 0);
    EXPECT_EQ(unit.Wait(), 3) << "nothing is pending any more";

    bus.log->RefuseNext(1);
    // A refused issue fails at once with 6 and leaves nothing pending.
    EXPECT_EQ(unit.Start(nullptr, 0, 0), 6);
    EXPECT_EQ(unit.Wait(), 3);
}

TEST(ScsiUnit, BackgroundRequestRunsOnItsOwnThreadAndAppliesOnce) {
    TestBus bus(TwoDrives());
    CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(At(0)));
    // Twenty rounds repeat the background path. Each request clears the flag once it has run, and
    // its sense still reaches the unit.
    for (int round = 0; round < 20; ++round) {
        unit.SetBackgroundRequest(true);
        EXPECT_EQ(unit.TestUnitReady(), 6);  // no disc
        EXPECT_FALSE(unit.BackgroundRequest());
        EXPECT_EQ(unit.AscAscq(), 0x3A00);
    }
    std::uint8_t inquiry[36] = {};
    unit.SetBackgroundRequest(true);
    unit.SetCdb({0x12, 0, 0, 0, 36, 0});
    // Under the background flag, Start still returns 1, and Wait delivers the INQUIRY reply with
    // the vendor at bytes 8 to 15.
    EXPECT_EQ(unit.Start(inquiry, sizeof inquiry, 0), 1);
    EXPECT_EQ(unit.Wait(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 8), "VANTREL ");
    EXPECT_FALSE(unit.BackgroundRequest());
}

// A device that never answers: the unit's own bound ends the wait (status 7) and the unit
// stays usable; a shorter adapter timeout ends the request as a failure without sense.
TEST(ScsiUnit, WaitsOnSilentDevicesAreBounded) {
    {
        emu::VirtualBusConfig config = TwoDrives();
        // The adapter's own bound is ten minutes, so only the unit's 200 ms wait bound can end the
        // hung request.
        config.answer_bound = std::chrono::minutes(10);
        TestBus bus(config);
        CSCSIUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(At(0)));
        // Each rule hangs a single test unit ready (opcode 00). A new rule is added before the
        // background round because the first one has been used up.
        bus.Drive(0)->AddFault(*emu::FaultRule::Parse("00 hang times=1", nullptr));
        unit.SetWaitBound(std::chrono::milliseconds(200));
        for (bool background : {false, true}) {
            if (background) bus.Drive(0)->AddFault(*emu::FaultRule::Parse("00 hang times=1", nullptr));
            unit.SetBackgroundRequest(background);
            EXPECT_EQ(unit.TestUnitReady(), 7) << background;
            EXPECT_FALSE(unit.HasValidSense());
            std::uint8_t inquiry[36] = {};
            unit.SetCdb({0x12, 0, 0, 0, 36, 0});
            EXPECT_EQ(unit.Execute(inquiry, sizeof inquiry, 0), 0) << "the unit works again";
        }
    }
    {
        emu::VirtualBusConfig config = TwoDrives();
        config.answer_bound = std::chrono::milliseconds(100);
        TestBus bus(config);
        CSCSIUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(At(0)));
        bus.Drive(0)->AddFault(*emu::FaultRule::Parse("00 hang", nullptr));
        // With no times limit, the rule hangs every test unit ready. The adapter's 100 ms bound
        // ends it, and that counts as a failure (6) without sense rather than as the unit's wait
        // bound (7).
        EXPECT_EQ(unit.TestUnitReady(), 6);
        EXPECT_FALSE(unit.HasValidSense());
    }
}

TEST(ScsiUnit, OpenFailuresLeaveTheUnitClosedWithStatusFour) {
    TestBus bus(
        "[target 0]\nvendor = VANTREL\nproduct = \"VIRTUAL CD-RW\"\n"
        "[target 2]\nfault = 12 05/24/00\n"
        "[target 3]\nno_answer = yes\n"
        "[bus]\nanswer_timeout_ms = 100\n");
    struct Case {
        const char* name;
        std::function<bool(CSCSIUnit&)> open;
    };
    // Each way of failing to open leaves the unit closed: status 4, and a later command returns 5.
    const Case cases[] = {
        {"nobody at the address", [](CSCSIUnit& u) { return u.OpenByAddress(At(7)); }},
        {"no such host adapter", [](CSCSIUnit& u) { return u.OpenByAddress(CSCSIAddress(4, 0, 0, 0)); }},
        {"INQUIRY fails", [](CSCSIUnit& u) { return u.OpenByAddress(At(2)); }},
        {"INQUIRY never answered", [](CSCSIUnit& u) { return u.OpenByAddress(At(3)); }},
        {"unknown name", [](CSCSIUnit& u) { return u.OpenByName("vcd9"); }},
        {"excluded name", [](CSCSIUnit& u) { return u.OpenByName("NDIS"); }},
    };
    for (const auto& c : cases) {
        CSCSIUnit unit;
        EXPECT_FALSE(c.open(unit)) << c.name;
        EXPECT_EQ(unit.Status(), 4) << c.name;
        EXPECT_FALSE(unit.IsOpen()) << c.name;
        EXPECT_EQ(unit.TestUnitReady(), 5) << c.name;
    }
    CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByName("VCD0")) << "names compare without case";
    EXPECT_EQ(unit.Address(), At(0));
    // The drive letter is the listed name vcd0, not the upper-case text passed in.
    EXPECT_EQ(unit.DriveLetter(), "vcd0");
    EXPECT_EQ(unit.Status(), 0);
}

// A transport that only records the order of calls, for what the bus cannot show.
class CallLogTransport final : public CSCSITransport {
public:
    explicit CallLogTransport(std::vector<std::string>& calls) : calls_(calls) {}
    int Open(const CSCSIAddress&, std::string*) override {
        calls_.push_back("open");
        return 0;
    }
    // Resolve never finds a name, so this transport can be opened only by address.
    std::optional<CSCSIAddress> Resolve(std::string_view) override { return std::nullopt; }
    void Close() override { calls_.push_back("close"); }
    // Completes at once. It zeroes the buffer and, when the buffer can take a 36-byte INQUIRY
    // reply, writes 28 identity bytes at offset 8. It then signals done and returns 1, the same
    // pending code that Start returns.
    int Issue(const SCSIRequest& request, platform::CompletionEvent& done) override {
        if (request.data != nullptr) std::memset(request.data, 0, request.length);
        if (request.length >= 36) std::memcpy(request.data + 8, "VANTREL VIRTUAL CD-RW   1.00", 28);
        done.Set();
        return 1;
    }
    // Every request reports status 0.
    SCSIOutcome Outcome() override {
        SCSIOutcome o;
        o.status = 0;
        return o;
    }
    void Abort() override {}
    bool GainExclusiveAccess() override {
        calls_.push_back("gain");
        return true;
    }
    void ReleaseExclusiveAccess() override { calls_.push_back("release"); }

private:
    std::vector<std::string>& calls_;
};

TEST(ScsiUnit, CloseGivesExclusiveAccessBackBeforeForgettingIt) {
    std::vector<std::string> calls;
    {
        CSCSIUnit unit(16, std::make_unique<CallLogTransport>(calls));
        ASSERT_TRUE(unit.OpenByAddress(At(0)));
        EXPECT_TRUE(unit.GainExclusiveAccess());
        EXPECT_TRUE(unit.GainExclusiveAccess());  // held already: nothing sent
        unit.Close();
        EXPECT_FALSE(unit.HasExclusiveAccess());
        ASSERT_TRUE(unit.OpenByAddress(At(0)));
        EXPECT_TRUE(unit.GainExclusiveAccess());
    }  // destroyed while holding access
    // Gain is logged once despite two calls. Release comes before close both on Close and on
    // destruction while access is held, and Close clears the held flag.
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "gain", "release", "close", "open", "gain", "release", "close"}));
}

TEST(ScsiUnit, LogsCommandBlocksAndSenseAtLevelFour) {
    TestBus bus(TwoDrives());
    std::vector<DeviceLogEntry> entries;
    std::mutex mutex;
    auto sink = [&](const DeviceLogEntry& e) {
        std::lock_guard lock(mutex);
        entries.push_back(e);
    };
    // At level 3 with the unit categories, neither the open's INQUIRY nor the test unit ready
    // writes an entry.
    SetDeviceLogSink(sink, 3, kLogUnitCategories);
    {
        CSCSIUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(At(0)));
        unit.TestUnitReady();
    }
    EXPECT_TRUE(entries.empty()) << "level 3 logs no command blocks";

    // Level 4 on category 0x01 logs each sent block as code 1001 and each received sense as code
    // 1002, as two hex digits and a space per byte.
    SetDeviceLogSink(sink, 4, 0x01);
    {
        CSCSIUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(At(0)));
        unit.TestUnitReady();  // no disc
    }
    SetDeviceLogSink(nullptr, 0, 0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].code, 1001);
    // The first block is the open's INQUIRY asking for 36 (0x24) bytes, and test unit ready
    // follows. Last comes the drive's 14-byte fixed sense with key 2 and ASC 0x3A.
    EXPECT_EQ(entries[0].text, "12 00 00 00 24 00 ");
    EXPECT_EQ(entries[1].code, 1001);
    EXPECT_EQ(entries[1].text, "00 00 00 00 00 00 ");
    EXPECT_EQ(entries[2].code, 1002);
    EXPECT_EQ(entries[2].text, "70 00 02 00 00 00 00 0a 00 00 00 00 3a 00 ");
}

}  // namespace
}  // namespace vantrel::devices
