// The MMC writers' operations against the virtual recorder through real command blocks:
// the write parameters page, speeds, next writable address and free blocks, gaps, the sense
// codes that mean a buffer under-run, the busy wait and rewrite, and the bounded waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "drives/track_types.h"
#include "tests/drives_writers/writer_fixture.h"

namespace vantrel::testing {
namespace {

using drives::CTrackEntry;
namespace ws = drives::writer_status;

// 80 minutes × 60 seconds × 75 blocks a second = 360000, the free block count each blank disc made
// by MakeBlankDisc's default kind reports.
constexpr std::int32_t kCdr80Capacity = 360000;

// Page 5 as the recorder holds it.
std::vector<std::uint8_t> Page05(WriterRig& w) { return w.Media().WriteParametersPage(); }

// Counts the recorded CDBs whose first byte is op. Empty CDBs are skipped so cdb[0] is never read
// past the end. Callers take differences of this count because OpenWriter and BeginTrack record
// commands too.
int CountOpcode(const DirectTransport& t, std::uint8_t op) {
    int n = 0;
    for (const auto& cdb : t.cdbs_)
        if (!cdb.empty() && cdb[0] == op) ++n;
    return n;
}

TEST(MmcWriterFactory, VirtualRecorderGetsTheScsiCueSheetWriter) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"));
    ASSERT_NE(w.writer, nullptr);
    // The factory reads the drive class from the unit. Class 2005 is the virtual recorder's class,
    // and it gets the SCSI-family writer with both Track-At-Once and Disc-At-Once.
    EXPECT_EQ(w.Unit().DriveClass(), 2005);
    EXPECT_FALSE(w.writer->IsAtapiFamily());
    EXPECT_EQ(w.writer->CapabilityFlags(), drives::writer_caps::kTrackAtOnce | drives::writer_caps::kDiscAtOnce);
    EXPECT_TRUE(drives::HasCreator(drives::DriveObjectRole::kWriter, 1010));
    // The Philips set has its writer; a class of the database without a writer class has none.
    EXPECT_TRUE(drives::HasCreator(drives::DriveObjectRole::kWriter, 1000));
    EXPECT_FALSE(drives::HasCreator(drives::DriveObjectRole::kWriter, 1003));
}

TEST(MmcWriterPage5, SessionParametersByTableOfContentsType) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"));
    struct Case {
        int toc_type, multisession;
        std::uint8_t next_session_bits, session_format;
    };
    // Fields are TOC type, multisession, the expected top two bits of byte 3, and the expected
    // byte 8. Multisession 2 gives 0xC0 and 0 gives 0x00 whatever the type. Byte 8 follows only
    // the type: 1 and 2 give 0x20, 3 gives 0x10, and 0 and 4 give 0x00.
    const Case cases[] = {{0, 2, 0xC0, 0x00}, {4, 0, 0x00, 0x00}, {1, 0, 0x00, 0x20},
                          {2, 2, 0xC0, 0x20}, {3, 0, 0x00, 0x10}, {3, 2, 0xC0, 0x10}};
    for (const Case& c : cases) {
        // One writer serves every case, so each call must rewrite the bits the previous case set
        // rather than add to them.
        ASSERT_EQ(w.writer->SetSessionParameters(c.toc_type, c.multisession), 0) << c.toc_type;
        const auto page = Page05(w);
        EXPECT_EQ(page[2] & 0x0F, 1) << "Track-At-Once write type";
        EXPECT_EQ(page[3] & 0xC0, c.next_session_bits) << c.toc_type << "/" << c.multisession;
        EXPECT_EQ(page[8], c.session_format) << c.toc_type;
    }
}

TEST(MmcWriterPage5, TrackModeAndDataBlockTypeByTrackType) {
    struct Case {
        int type;
        bool pre_emphasis;
        int track_mode, scsi_block, atapi_block;
    };
    // Fields are track type, pre-emphasis, track mode (low nibble of byte 3) and data block type
    // (low nibble of byte 4) per family. Only type 0 with pre-emphasis gives mode 1. The families
    // differ only at type 6: 12 on SCSI, 13 on ATAPI.
    const Case cases[] = {{0, false, 0, 0, 0},  {0, true, 1, 0, 0},   {1, false, 4, 8, 8},   {2, false, 4, 0, 0},
                          {3, false, 4, 9, 9},  {5, false, 4, 10, 10}, {6, false, 4, 12, 13}, {7, false, 4, 13, 13},
                          {8, false, 4, 0, 0}};
    for (const bool atapi : {false, true}) {
        ScratchDir dir;
        // The second argument picks the ATAPI family. Each family gets its own fresh blank disc.
        WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"), atapi);
        for (const Case& c : cases) {
            CTrackEntry entry;
            entry.track_type = c.type;
            std::int32_t start = -1;
            // start goes in as -1, so reading 0 afterwards shows BeginTrack stored the drive's
            // answer.
            ASSERT_EQ(w.writer->BeginTrack(entry, 0, start, c.pre_emphasis), 0) << c.type;
            const auto page = Page05(w);
            EXPECT_EQ(page[3] & 0x0F, c.track_mode) << "type " << c.type << (atapi ? " atapi" : " scsi");
            EXPECT_EQ(page[4] & 0x0F, atapi ? c.atapi_block : c.scsi_block) << "type " << c.type << (atapi ? " atapi" : " scsi");
            // Both families take the track's number and start from the drive.
            EXPECT_EQ(entry.track_number, 1);
            // Nothing is written between the BeginTrack calls, so every case still sees track 1 at
            // address 0.
            EXPECT_EQ(start, 0);
        }
    }
}

TEST(MmcWriterPage5, SimulationBitKeepsTheWriteType) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"));
    ASSERT_EQ(w.writer->SetSessionParameters(0, 2), 0);
    ASSERT_EQ(w.writer->SetSimulation(true), 0);
    // 0x11 is write type 1 in the low nibble plus bit 4 for simulation. Switching simulation off
    // clears only that bit and leaves 0x01.
    EXPECT_EQ(Page05(w)[2], 0x11);
    ASSERT_EQ(w.writer->SetSimulation(false), 0);
    EXPECT_EQ(Page05(w)[2], 0x01);
}

TEST(MmcWriterPage5, CatalogueNumberDigitsAndRefusal) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"));
    // With 345 and 12, the 13 digits are 12 padded to four digits followed by 345 padded to nine:
    // "0012" + "000000345". Byte 16 set to 0x80 marks the number present.
    ASSERT_EQ(w.writer->SetCatalogueNumber(true, 345, 12), 0);
    auto page = Page05(w);
    EXPECT_EQ(page[16], 0x80);
    EXPECT_EQ(std::string(page.begin() + 17, page.begin() + 30), "0012000000345");

    // A number that does not fit its 13 digits never reaches the drive.
    const std::size_t sent = w.rig.transport->cdbs_.size();
    // 1'000'000'000 has ten digits, one more than the nine the first value gets. It is refused
    // with kInvalidValue, and the unit's status holds the same code.
    EXPECT_EQ(w.writer->SetCatalogueNumber(true, 1'000'000'000, 12), ws::kInvalidValue);
    EXPECT_EQ(w.Unit().Status(), ws::kInvalidValue);
    EXPECT_EQ(w.rig.transport->cdbs_.size(), sent);
    // Since nothing was sent, the page still carries the flag from the earlier accepted number.
    EXPECT_EQ(Page05(w)[16], 0x80);

    // Turning the number off clears both the flag byte and the first digit byte.
    ASSERT_EQ(w.writer->SetCatalogueNumber(false, 0, 0), 0);
    page = Page05(w);
    EXPECT_EQ(page[16], 0x00);
    EXPECT_EQ(page[17], 0x00);
}

TEST(MmcWriterSpeed, SetCdSpeedCarriesTheWriteSpeedOfTheFactor) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"));
    // Pairs of speed factor and the write speed expected in bytes 4-5 of SET CD SPEED (0xBB).
    // Factor 0 asks for 0xFFFF, and the other factors map by table: 1 gives 176, 2 gives 353 and 8
    // gives 1408.
    const std::pair<int, std::uint16_t> cases[] = {{0, 0xFFFF}, {1, 176}, {2, 353}, {4, 706}, {6, 1056}, {8, 1408}};
    for (const auto& [factor, speed] : cases) {
        ASSERT_EQ(w.writer->SetWriteSpeed(factor), 0) << factor;
        // back() is the last CDB sent, so this holds only if SetWriteSpeed ends with SET CD SPEED.
        const auto& cdb = w.rig.transport->cdbs_.back();
        ASSERT_EQ(cdb.size(), 12u);
        EXPECT_EQ(cdb[0], 0xBB);
        EXPECT_EQ(Be16(&cdb[4]), speed) << factor;
        // The read speed is the drive's current one from its capabilities page.
        EXPECT_EQ(Be16(&cdb[2]), 1378u) << factor;
    }
}

TEST(MmcWriterSpeed, FactorTableOfTheVirtualRecorderClass) {
    // Class 2005 variant 6: 4, 1 (0 on an erasable disc), 2, 4.
    for (const auto kind : {emu::DiscKind::kCdr80, emu::DiscKind::kCdrw80}) {
        ScratchDir dir;
        WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc", kind));
        const bool erasable = kind == emu::DiscKind::kCdrw80;
        EXPECT_EQ(w.writer->IsDiscErasable(), erasable ? 1 : 0);
        // The cast relies on the factory building a CMmcClassWriter for class 2005, as the factory
        // test checks; SpeedFactorFor is reached only through that type.
        auto* writer = static_cast<drives::CMmcClassWriter*>(w.writer);
        EXPECT_EQ(writer->SpeedFactorFor(0), 4);
        // Only index 1 depends on the disc: it gives 0 on the erasable kind and 1 on CD-R. Indexes
        // 6 and 8 fall outside the table and give 0.
        EXPECT_EQ(writer->SpeedFactorFor(1), erasable ? 0 : 1);
        EXPECT_EQ(writer->SpeedFactorFor(2), 2);
        EXPECT_EQ(writer->SpeedFactorFor(4), 4);
        EXPECT_EQ(writer->SpeedFactorFor(6), 0);
        EXPECT_EQ(writer->SpeedFactorFor(8), 0);
    }
}

TEST(MmcWriterDisc, BlankDiscStartsAtZeroWithTheWholeCapacityFree) {
    for (const bool atapi : {false, true}) {
        ScratchDir dir;
        WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"), atapi);
        std::int32_t nwa = -1;
        std::int32_t free_blocks = -1;
        // The second argument is 1 here and 0 in the next test; on a blank disc the track asked
        // for is 1 either way, as the CDB checks show.
        ASSERT_EQ(w.writer->NextWritableAddress(nwa, 1), 0);
        ASSERT_EQ(w.writer->FreeBlocks(free_blocks), 0);
        EXPECT_EQ(nwa, 0);
        EXPECT_EQ(free_blocks, kCdr80Capacity);
        // READ TRACK INFORMATION asks for the track after the last one: track 1.
        const auto& cdb = w.rig.transport->cdbs_.back();
        EXPECT_EQ(cdb[0], 0x52);
        EXPECT_EQ(cdb[1], 0x01);
        EXPECT_EQ(cdb[5], 1);
        // The SCSI family sends the 10-byte form, while the ATAPI family sends 12 bytes.
        EXPECT_EQ(cdb.size(), atapi ? 12u : 10u);
    }
}

// A recorder that answers the disc and track information of an appendable disc whose next
// track has no writable address (-150), as some drives report it.
class NoWritableTrackRecorder : public emu::VirtualDrive {
public:
    NoWritableTrackRecorder() : emu::VirtualDrive(RecorderProfile()) {
        // Answers READ DISC INFORMATION (0x51). Reply cuts the 32 bytes to the allocation length
        // the writer put in byte 8 of its CDB.
        SetHandler(0x51, [](const emu::VirtualCommand& c) {
            std::vector<std::uint8_t> reply(32, 0);
            reply[2] = 0x01;  // incomplete disc
            reply[6] = 2;     // last track in the last session, the invisible one included
            return Reply(c, reply, c.Byte(8));
        });
        SetHandler(0x52, [](const emu::VirtualCommand& c) {
            std::vector<std::uint8_t> reply(28, 0);
            // -150 as an unsigned 32-bit value, stored big-endian in bytes 12..15, where the
            // writer reads the next writable address.
            const std::uint32_t nwa = static_cast<std::uint32_t>(-150);
            reply[12] = static_cast<std::uint8_t>(nwa >> 24), reply[13] = static_cast<std::uint8_t>(nwa >> 16);
            reply[14] = static_cast<std::uint8_t>(nwa >> 8), reply[15] = static_cast<std::uint8_t>(nwa);
            // Bytes 16-17 stay 0, so the field at 16..19 reads 0x000004D2, that is 4×256 + 210.
            reply[18] = 0x04, reply[19] = 0xD2;  // 1234 free blocks
            return Reply(c, reply, c.Byte(8));
        });
    }
};

// The rig is built by hand so the custom recorder takes the place of the default virtual drive.
// The writer is constructed directly for class 2005 without the factory.
TEST(MmcWriterDisc, NoWritableAddressReadsAsZero) {
    auto drive = std::make_shared<NoWritableTrackRecorder>();
    auto transport = std::make_unique<DirectTransport>(drive);
    DirectTransport* sent = transport.get();
    devices::CSCSIUnit unit(16, std::move(transport));
    ASSERT_TRUE(unit.OpenByAddress(devices::CSCSIAddress(0, 0, 0, 0)));
    drives::CMmcClassWriter writer(unit, 2005);
    std::int32_t nwa = -1;
    std::int32_t free_blocks = -1;
    ASSERT_EQ(writer.NextWritableAddress(nwa, 0), 0);
    // A negative address from the drive comes back as 0 instead of being passed through.
    EXPECT_EQ(nwa, 0);
    EXPECT_EQ(sent->cdbs_.back()[5], 2);  // the track after the last closed one
    ASSERT_EQ(writer.FreeBlocks(free_blocks), 0);
    // Free blocks are taken straight from the same track information reply.
    EXPECT_EQ(free_blocks, 1234);
}

TEST(MmcWriterGaps, GapBeforeATrackBySessionFamily) {
    ScratchDir dir;
    WriterRig scsi = OpenWriter(MakeBlankDisc(dir / "a.vdisc"));
    WriterRig atapi = OpenWriter(MakeBlankDisc(dir / "b.vdisc"), true);
    struct Case {
        int previous, type, scsi_gap, atapi_gap;
    };
    // Fields are previous track type, new type, and the gap in blocks for each family. Most pairs
    // give 150. Type 0 to type 1 gives 225 on both families, and type 1 to type 5 gives 225 only
    // on SCSI.
    const Case cases[] = {{0, 0, 150, 150}, {0, 1, 225, 225}, {1, 0, 150, 150},
                          {1, 2, 150, 150}, {1, 5, 225, 150}, {5, 6, 150, 150}};
    for (const Case& c : cases) {
        EXPECT_EQ(scsi.writer->GapBefore(c.previous, c.type), c.scsi_gap) << c.previous << "->" << c.type;
        EXPECT_EQ(atapi.writer->GapBefore(c.previous, c.type), c.atapi_gap) << c.previous << "->" << c.type;
    }
    // Fixed session overheads of the SCSI writer in blocks; the true argument gives the larger
    // one.
    EXPECT_EQ(scsi.writer->SessionOverhead(true), 11400);
    EXPECT_EQ(scsi.writer->SessionOverhead(false), 6900);
}

TEST(MmcWriterTypes, AtapiWriterRefusesFormlessMode2) {
    ScratchDir dir;
    WriterRig scsi = OpenWriter(MakeBlankDisc(dir / "a.vdisc"));
    WriterRig atapi = OpenWriter(MakeBlankDisc(dir / "b.vdisc"), true);
    for (int type = 0; type <= 8; ++type) {
        EXPECT_EQ(scsi.writer->CanWriteTrackType(type), 1) << type;
        // Only type 3 is refused, and only by the ATAPI family; SCSI accepts types 0 through 8.
        EXPECT_EQ(atapi.writer->CanWriteTrackType(type), type == 3 ? 0 : 1) << type;
    }
}

// Raw types are scrambled sector by sector; a chunk of blocks smaller than a raw sector (a
// subcode type sized at 2048 bytes by a layout) is refused instead of scrambled past its end.
TEST(MmcWriterTypes, RawSectorsArePreparedOnlyWhenTheChunkHoldsThemWhole) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "a.vdisc"));
    struct Case {
        int type;
        std::uint32_t block;
        bool accepted;
    };
    // A 2352-byte block holds a raw sector whole, so types 2, 8 and 9 pass. Types 9 and 16 at 2048
    // are refused. Type 1 at 2048 passes, since it is not prepared as raw.
    const Case cases[] = {{2, 2352, true}, {8, 2352, true}, {9, 2352, true}, {9, 2048, false}, {16, 2048, false}, {1, 2048, true}};
    for (const Case& c : cases) {
        // A guard block after the chunk shows any byte written past it.
        std::vector<std::uint8_t> buffer(std::size_t{c.block} * 4 + 2352, 0x11);
        std::uint32_t length = c.block * 4;
        const int status = w.writer->PrepareSectors(buffer.data(), 4, length, c.type);
        EXPECT_EQ(status == 0, c.accepted) << c.type << "/" << c.block;
        EXPECT_TRUE(std::all_of(buffer.begin() + length, buffer.end(), [](std::uint8_t b) { return b == 0x11; }))
            << c.type << "/" << c.block;
    }
}

// Writes one Mode 1 sector of track 1 after beginning it; returns the write's status.
int WriteFirstSector(WriterRig& w) {
    // Sets TOC type 0 with multisession 2, begins a type 1 track, and sends four 2048-byte blocks
    // (8192 bytes) in one WriteSectors call at the start BeginTrack reported. The setup uses
    // EXPECT, not ASSERT, so the write status is still returned if a step fails.
    CTrackEntry entry;
    entry.track_type = 1;
    std::int32_t start = 0;
    EXPECT_EQ(w.writer->SetSessionParameters(0, 2), 0);
    EXPECT_EQ(w.writer->BeginTrack(entry, 2, start, false), 0);
    std::vector<std::uint8_t> data(2048 * 4, 0x5A);
    return w.writer->WriteSectors(data.data(), 4, start, static_cast<std::uint32_t>(data.size()), 1);
}

TEST(MmcWriterWrite, SenseCodesThatMeanAnUnderrunByFamily) {
    struct Case {
        bool atapi;
        emu::SenseTriple sense;
        bool underrun;
    };
    // Fields are family, the sense triple answered to the write, and whether kBufferUnderrun is
    // expected. 0x05/0x24/0x00 is an under-run only for ATAPI, and 0x03/0x0C differs by ASCQ: 0x09
    // is an under-run, 0x00 is not.
    const Case cases[] = {
        {false, {0x05, 0x64, 0x00}, true},  {false, {0x03, 0x0C, 0x09}, true},  {false, {0x05, 0x24, 0x00}, false},
        {true, {0x05, 0x24, 0x00}, true},   {true, {0x03, 0x0C, 0x09}, true},   {false, {0x03, 0x0C, 0x00}, false},
        {false, {0x05, 0x21, 0x00}, true},  // class 2005: LBA out of range means the stream broke
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"), c.atapi);
        emu::FaultRule rule;
        // The fault must match the opcode the family sends: WRITE(10) 0x2A for SCSI and WRITE(12)
        // 0xAA for ATAPI.
        rule.opcode = c.atapi ? 0xAA : 0x2A;
        rule.sense = c.sense;
        w.Drive().AddFault(rule);
        const int status = WriteFirstSector(w);
        const std::string what = (c.atapi ? std::string("atapi ") : std::string("scsi ")) + std::to_string(c.sense.asc) +
                                 "/" + std::to_string(c.sense.ascq);
        if (c.underrun) {
            EXPECT_EQ(status, ws::kBufferUnderrun) << what;
        } else {
            EXPECT_NE(status, ws::kBufferUnderrun) << what;
            // A sense that is not an under-run must still fail the write, not be passed over.
            EXPECT_NE(status, 0) << what;
        }
    }
}

TEST(MmcWriterWrite, BusyDriveIsWaitedForAndTheChunkWrittenAgain) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"));
    emu::FaultRule busy;
    busy.opcode = 0x2A;
    busy.sense = {0x02, 0x04, 0x08};
    busy.times = 2;
    w.Drive().AddFault(busy);
    EXPECT_EQ(WriteFirstSector(w), 0);
    // Two busy answers plus the accepted third attempt make three WRITE commands; polls use
    // another opcode and are not counted.
    EXPECT_EQ(CountOpcode(*w.rig.transport, 0x2A), 3);
}

TEST(MmcWriterWrite, EndlesslyBusyDriveEndsTheWrite) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"));
    emu::FaultRule busy;
    busy.opcode = 0x2A;
    busy.sense = {0x02, 0x04, 0x08};
    w.Drive().AddFault(busy);
    const int status = WriteFirstSector(w);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, ws::kBufferUnderrun);
    // The writer gives up within its bound of at most 51 WRITE commands, and that failure must not
    // be reported as an under-run.
    EXPECT_LE(CountOpcode(*w.rig.transport, 0x2A), 51);
}

// The busy wait of classes 2005 (SCSI) and 2004 (ATAPI): the disc information is asked for
// again while the drive stays busy, with a pause before each new question and a bound on
// how often, and the chunk is then written again.
TEST(MmcWriterWrite, BusyWaitPausesBetweenPollsAndIsBounded) {
    struct Case {
        bool atapi;
        emu::SenseTriple busy;
        int busy_polls;  // answers of READ DISC INFORMATION that keep the condition; -1 = always
    };
    const Case cases[] = {
        {false, {0x02, 0x04, 0x08}, 3},
        {true, {0x02, 0x04, 0x08}, 3},
        {true, {0x05, 0x64, 0x00}, 2},  // the ATAPI classes are busy with any ASC 0x64 too
        {false, {0x02, 0x04, 0x08}, -1},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.atapi ? "atapi " : "scsi ") + std::to_string(c.busy.asc) + " polls " +
                                 std::to_string(c.busy_polls);
        ScratchDir dir;
        WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"), c.atapi);
        std::vector<std::chrono::milliseconds> pauses;
        // The sleeper records each pause instead of waiting, so the test runs at once and can
        // check every duration.
        w.writer->SetSleeper([&](std::chrono::milliseconds d) { pauses.push_back(d); });
        CTrackEntry entry;
        entry.track_type = 1;
        std::int32_t start = 0;
        ASSERT_EQ(w.writer->SetSessionParameters(0, 2), 0);
        // The track is begun before any fault is added, so its own commands never meet the rules.
        ASSERT_EQ(w.writer->BeginTrack(entry, 2, start, false), 0);
        const std::uint8_t write_op = c.atapi ? 0xAA : 0x2A;
        emu::FaultRule write_busy;
        write_busy.opcode = write_op;
        write_busy.sense = c.busy;
        write_busy.times = 1;
        w.Drive().AddFault(write_busy);
        emu::FaultRule poll_busy;
        poll_busy.opcode = 0x51;
        poll_busy.sense = c.busy;
        poll_busy.times = c.busy_polls;
        w.Drive().AddFault(poll_busy);
        // Baselines taken here so the setup commands do not count toward the writes and polls
        // checked below.
        const int writes_before = CountOpcode(*w.rig.transport, write_op);
        const int polls_before = CountOpcode(*w.rig.transport, 0x51);
        std::vector<std::uint8_t> data(2048 * 4, 0x5A);
        const int status = w.writer->WriteSectors(data.data(), 4, start, static_cast<std::uint32_t>(data.size()), 1);
        const int polls = CountOpcode(*w.rig.transport, 0x51) - polls_before;
        if (c.busy_polls < 0) {
            // A drive that never stops being busy: the wait gives up within its bound, and
            // the write is not tried again on a drive that is still busy.
            EXPECT_EQ(polls, drives::CMmcWriter::kMaxBusyPolls) << what;
            EXPECT_EQ(CountOpcode(*w.rig.transport, write_op) - writes_before, 1) << what;
            EXPECT_NE(status, 0) << what;
            EXPECT_NE(status, ws::kBufferUnderrun) << what;
        } else {
            EXPECT_EQ(status, 0) << what;
            // Each busy answer is followed by another poll until one comes back clear, so 3 busy
            // answers mean 4 polls. The chunk goes twice: the busy attempt and the rewrite.
            EXPECT_EQ(polls, c.busy_polls + 1) << what;
            EXPECT_EQ(CountOpcode(*w.rig.transport, write_op) - writes_before, 2) << what;
        }
        // A pause after every busy answer (none after the last poll of a bound that ran
        // out), then one before the chunk goes again.
        const int busy_answers = c.busy_polls < 0 ? drives::CMmcWriter::kMaxBusyPolls : c.busy_polls;
        // The bound is a minimum because the pause before the rewrite adds to the busy answers.
        ASSERT_GE(pauses.size(), static_cast<std::size_t>(busy_answers)) << what;
        for (const auto pause : pauses) EXPECT_GT(pause.count(), 0) << what;
    }
}

TEST(MmcWriterClose, AtapiSessionCloseWaitsForTheDriveWithinABound) {
    {
        ScratchDir dir;
        WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"), true);
        ASSERT_EQ(WriteFirstSector(w), 0);
        CTrackEntry entry;
        entry.track_number = 1;
        // The track is closed before the fault is added, so only the session close meets it.
        ASSERT_EQ(w.writer->CloseTrack(entry), 0);
        emu::FaultRule in_progress;
        in_progress.opcode = 0x51;
        in_progress.sense = {0x02, 0x2E, 0x00};
        // Three busy answers to READ DISC INFORMATION and then a clear one, so CloseSession has to
        // poll at least four times before it succeeds.
        in_progress.times = 3;
        w.Drive().AddFault(in_progress);
        EXPECT_EQ(w.writer->CloseSession(0, 2), 0);
        EXPECT_EQ(CountOpcode(*w.rig.transport, 0x51) >= 4, true);
    }
    {
        ScratchDir dir;
        WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"), true);
        ASSERT_EQ(WriteFirstSector(w), 0);
        emu::FaultRule forever;
        forever.opcode = 0x51;
        forever.sense = {0x02, 0x2E, 0x00};
        // With no times limit the drive never clears, so the close must end with a failure rather
        // than wait without end.
        w.Drive().AddFault(forever);
        EXPECT_NE(w.writer->CloseSession(0, 2), 0);
    }
}

TEST(MmcWriterClose, AtapiCloseTrackTakesOperationInProgressAsDone) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"), true);
    ASSERT_EQ(WriteFirstSector(w), 0);
    emu::FaultRule rule;
    rule.opcode = 0x5B;
    // One answer to CLOSE TRACK/SESSION (0x5B) with this sense; the ATAPI writer takes it as a
    // finished close.
    rule.sense = {0x02, 0x10, 0x04};
    rule.times = 1;
    w.Drive().AddFault(rule);
    CTrackEntry entry;
    entry.track_number = 1;
    EXPECT_EQ(w.writer->CloseTrack(entry), 0);

    // The SCSI family has no such rule.
    ScratchDir dir2;
    WriterRig s = OpenWriter(MakeBlankDisc(dir2 / "blank.vdisc"));
    ASSERT_EQ(WriteFirstSector(s), 0);
    // The same single-use rule is added to the SCSI rig, and the same entry closes track 1 there.
    s.Drive().AddFault(rule);
    EXPECT_NE(s.writer->CloseTrack(entry), 0);
}

TEST(MmcWriterClose, DriveClassesReadTheirOwnCloseTrackAnswers) {
    struct Case {
        int drive_class;
        emu::SenseTriple sense;
        int status;  // 0, 1505, or -1 for another failure
    };
    // Fields are drive class, the sense given once to CLOSE TRACK, and the expected status.
    // Classes 1011, 1017 and 1018 take their listed answers as a completed close. 1017 turns
    // 0x03/0x0C/0x09 into an under-run. Class 2005 accepts neither answer.
    const Case cases[] = {{1011, {0x05, 0x80, 0x01}, 0}, {1011, {0x05, 0x24, 0x00}, 0}, {1018, {0x05, 0x80, 0x01}, 0},
                          {1017, {0x05, 0x24, 0x00}, 0}, {1017, {0x03, 0x0C, 0x09}, ws::kBufferUnderrun},
                          {2005, {0x05, 0x24, 0x00}, -1}, {2005, {0x05, 0x80, 0x01}, -1}};
    for (const Case& c : cases) {
        ScratchDir dir;
        WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"));
        // A writer of the case's class on the rig's unit. The factory object is dropped and
        // w.writer points here, so WriteFirstSector uses it; it lives until the iteration ends.
        drives::CMmcClassWriter writer(w.Unit(), c.drive_class);
        w.object.reset();
        w.writer = &writer;
        ASSERT_EQ(WriteFirstSector(w), 0);
        emu::FaultRule rule;
        rule.opcode = 0x5B;
        rule.sense = c.sense;
        rule.times = 1;
        w.Drive().AddFault(rule);
        CTrackEntry entry;
        entry.track_number = 1;
        const int status = writer.CloseTrack(entry);
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status) << c.drive_class << " " << int{c.sense.asc};
        } else {
            EXPECT_NE(status, 0) << c.drive_class;
            EXPECT_NE(status, ws::kBufferUnderrun) << c.drive_class;
        }
    }
}

TEST(MmcWriterWrite, Class1012TakesWriteErrorsOfLostStreamingAsUnderruns) {
    // Class 1012 turns both triples into kBufferUnderrun. The rule has no times limit, so each
    // WRITE gets the sense.
    for (const emu::SenseTriple sense : {emu::SenseTriple{0x02, 0x04, 0x07}, emu::SenseTriple{0x03, 0x0C, 0x07}}) {
        ScratchDir dir;
        WriterRig w = OpenWriter(MakeBlankDisc(dir / "blank.vdisc"));
        drives::CMmcClassWriter writer(w.Unit(), 1012);
        w.object.reset();
        w.writer = &writer;
        emu::FaultRule rule;
        rule.opcode = 0x2A;
        rule.sense = sense;
        w.Drive().AddFault(rule);
        EXPECT_EQ(WriteFirstSector(w), ws::kBufferUnderrun) << int{sense.asc};
    }
}

TEST(MmcWriterDao, AtapiWriterWithoutCueSheetRefusesEveryDiscAtOnceOperation) {
    // The unit is default-constructed and never opened, so every answer below comes from the
    // writer's class alone.
    devices::CSCSIUnit unit;
    drives::CMmcClassWriter writer(unit, 1013);
    std::vector<std::uint8_t> buffer(2352);
    std::int32_t size = -1;
    EXPECT_EQ(writer.CapabilityFlags(), drives::writer_caps::kTrackAtOnce);
    EXPECT_EQ(writer.WriteDaoSectors(buffer.data(), 1, 0, 2352, 0), ws::kNotSupported);
    EXPECT_EQ(writer.BeginDiscAtOnce(0, {}, {}, false), ws::kNotSupported);
    EXPECT_EQ(writer.FinishDiscAtOnce(), ws::kNotSupported);
    EXPECT_EQ(writer.EncodeSectors(buffer.data(), 1, 0, 5, false), ws::kNotSupported);
    EXPECT_EQ(writer.LeadInSize(size), ws::kNotSupported);
    EXPECT_EQ(writer.LeadOutSize(size), ws::kNotSupported);
    EXPECT_EQ(writer.FlushAfterUnderrun(), ws::kNotSupported);
    // This query answers 0, not a status code, for an unsupported type.
    EXPECT_EQ(writer.CanDaoWriteTrackType(0), 0);

    drives::CMmcClassWriter cue_sheet(unit, 2004);
    // Class 2004 has the cue sheet, so it reports Disc-At-Once alongside Track-At-Once.
    EXPECT_EQ(cue_sheet.CapabilityFlags(), drives::writer_caps::kTrackAtOnce | drives::writer_caps::kDiscAtOnce);
}

}  // namespace
}  // namespace vantrel::testing
