// The SCSI-2 reader and the vendor readers against a virtual drive that also answers the
// older drives' commands (READ CD-DA, vendor disc information and eject, speed pages).
#include <gtest/gtest.h>

#include <cstring>

#include "drives/drive_factory.h"
#include "drives/readers/reader_registry.h"
#include "drives/readers/scsi2_reader.h"
#include "drives/readers/toc_parse.h"
#include "drives/readers/vendor_readers.h"
#include "drives/track_types.h"
#include "tests/emu_mmc/mmc_fixture.h"

namespace vantrel::testing {
namespace {

using drives::CCDDrive;
using emu::TrackMode;
namespace tt = drives::track_type;

// Every rig in this file is opened with this profile, so each reader talks to a virtual drive of
// the mmc-legacy-cdrom family.
emu::VirtualDriveProfile LegacyProfile() {
    emu::VirtualDriveProfile p;
    p.vendor = "OLDDRIVE";
    p.product = "CD-ROM SCSI-2";
    p.family = "mmc-legacy-cdrom";
    return p;
}

// Mode 1 track 1, audio track 2, then a second (XA) session with a Form 1 track 3.
fs::path TwoSessionDisc(const ScratchDir& dir) {
    const fs::path file = dir / "two.vdisc";
    // Each session's second value equals its last track's start plus length (1150 + 350 = 1500,
    // 12900 + 1000 = 13900). Track 3 at 12900 is the start that the tests below expect
    // StartOfLastSession to report.
    MakePressedDisc(file, {{emu::session_format::kCdDaOrCdRom, 1500}, {emu::session_format::kCdRomXa, 13900}},
                    {{1, TrackMode::kMode1, false, 0, 1000, 0, 0},
                     {1, TrackMode::kAudio, false, 1150, 350, 150, 0},
                     {2, TrackMode::kMode2, true, 12900, 1000, 0, 0}});
    return file;
}

// Holds the four out-parameters of ReadTableOfContents beside its return code. Status starts at -1
// so that it differs from the success value 0 until ReadToc fills it.
struct Toc {
    int status = -1;
    CCDDrive::TrackList tracks;
    int first = 0, last = 0, type = 0;
};
Toc ReadToc(drives::CCDReader& reader) {
    Toc t;
    t.status = reader.ReadTableOfContents(t.tracks, t.first, t.last, t.type);
    return t;
}

// The speed code the drive holds in page 0x31.
int SpeedCode(devices::CSCSIUnit& unit) {
    // MODE SENSE(6) with the DBD bit (0x08) set, so no block descriptor follows the 4-byte mode
    // parameter header and the page begins at data[4]. That makes data[4 + 2] byte 2 of page 0x31.
    const Answer a = Send(unit, {0x1A, 0x08, 0x31, 0, 8, 0}, 8);
    EXPECT_TRUE(a.Good()) << a;
    return a.data[4 + 2];
}

TEST(Scsi2Reader, TableOfContentsSessionsAndTypes) {
    ScratchDir dir;
    auto rig = OpenRig(LegacyProfile(), TwoSessionDisc(dir));
    drives::CScsi2Reader reader(*rig.unit);
    const Toc toc = ReadToc(reader);
    ASSERT_EQ(toc.status, 0);
    // The first command is READ TOC (0x43) with 0x02 in byte 1 (the MSF bit) and an allocation
    // length of 0x2710 = 10000 bytes. The 0x80 in the control byte's top bits is where older
    // drives take the format, here the full table.
    EXPECT_EQ(rig.transport->cdbs_.front(), (std::vector<std::uint8_t>{0x43, 0x02, 0, 0, 0, 0, 0, 0x27, 0x10, 0x80}));
    ASSERT_EQ(toc.tracks.size(), 3u);
    EXPECT_EQ(toc.tracks[0]->track_type, tt::kMode1);
    EXPECT_EQ(toc.tracks[1]->track_type, tt::kAudio);
    // Track 3 is Mode 2 in the CD-ROM XA session of TwoSessionDisc, and the reader reports it as
    // XA Mix, not Mode 2.
    EXPECT_EQ(toc.tracks[2]->track_type, tt::kXaMix);
    EXPECT_TRUE(reader.Multisession());
    std::int32_t start = 0;
    ASSERT_EQ(reader.StartOfLastSession(start), 0);
    // StartOfLastSession's own READ TOC is the last command sent: allocation length 12, with 0x40
    // in the control byte's top bits for session information instead of the 0x80 full-table
    // request.
    EXPECT_EQ(rig.transport->cdbs_.back(), (std::vector<std::uint8_t>{0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0x40}));
    EXPECT_EQ(start, 12900);
}

TEST(Scsi2Reader, ReadsDataWithRead10AndAudioWithReadCdDa) {
    ScratchDir dir;
    auto rig = OpenRig(LegacyProfile(), TwoSessionDisc(dir));
    drives::CScsi2Reader reader(*rig.unit);
    const Toc toc = ReadToc(reader);
    ASSERT_EQ(toc.status, 0);

    ASSERT_EQ(reader.PrepareTrackRead(*toc.tracks[0]), 0);
    std::vector<std::uint8_t> buffer(3 * 2352);
    // Two Mode 1 sectors from LBA 40 go through READ(10) (0x28) and land 2048 bytes apart, so the
    // block at offset 2048 carries LBA 41's pattern.
    ASSERT_EQ(reader.ReadSectors(buffer.data(), 2, 40), 0);
    EXPECT_EQ(rig.transport->cdbs_.back()[0], 0x28);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 2048, buffer.begin() + 4096), UserPattern(41));

    ASSERT_EQ(reader.PrepareTrackRead(*toc.tracks[1]), 0);
    ASSERT_EQ(reader.ReadSectors(buffer.data(), 3, 1200), 0);
    const auto cdb = rig.transport->cdbs_.back();
    // The 12-byte READ CD-DA (0xD8) carries the LBA in bytes 2-5 (0x000004B0 = 1200) and the count
    // in bytes 6-9 (3). Sectors land 2352 bytes apart, so the third one, LBA 1202, starts at 2 *
    // 2352.
    EXPECT_EQ(cdb, (std::vector<std::uint8_t>{0xD8, 0, 0, 0, 0x04, 0xB0, 0, 0, 0, 3, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 2 * 2352, buffer.end()), AudioPattern(1202));

    // XA Mix: 2336-byte blocks from the drive, the first 2332 bytes of each to the caller.
    ASSERT_EQ(reader.PrepareTrackRead(*toc.tracks[2]), 0);
    // Preparing the XA Mix track already sets the unit's block length to 2336, before any read is
    // issued.
    EXPECT_EQ(rig.unit->CurrentBlockBytes(), 2336);
    ASSERT_EQ(reader.ReadSectors(buffer.data(), 2, 12901), 0);
    EXPECT_EQ(buffer[2], 0x08);  // submode of a Form 1 sector
    // In the second sector's 2332-byte slice an 8-byte subheader comes first, so LBA 12902's 2048
    // user bytes start at 2332 + 8.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 2332 + 8, buffer.begin() + 2332 + 8 + 2048), UserPattern(12902));
}

TEST(Scsi2Reader, SpeedCodesOfTheVendorFamilies) {
    auto rig = OpenRig(LegacyProfile());
    struct Case {
        const char* family;
        int factor;
        int status;
        int code;  // page 0x31 code afterwards
    };
    drives::CScsi2Reader scsi2(*rig.unit);
    drives::CTeacReader teac(*rig.unit);
    // Cases run in order against one drive, and each reads page 0x31 back after its call, so a
    // case sees what the cases before it left. The failing factors 1 and 2 (status 1001) of the
    // second reader expect the 0xFF left by its factor 0 case. For the SCSI-2 reader, factors 1, 2
    // and 4 give factor - 1 and factor 0 gives 0xFF. The second reader gives 0x02 for factor 4.
    const std::vector<std::pair<drives::CCDReader*, Case>> cases = {
        {&scsi2, {"SCSI-2", 1, 0, 0x00}}, {&scsi2, {"SCSI-2", 2, 0, 0x01}}, {&scsi2, {"SCSI-2", 4, 0, 0x03}},
        {&scsi2, {"SCSI-2", 0, 0, 0xFF}}, {&scsi2, {"SCSI-2", 1, 0, 0x00}}, {&scsi2, {"SCSI-2", 8, 0, 0x00}},
        {&teac, {"TEAC", 4, 0, 0x02}},    {&teac, {"TEAC", 0, 0, 0xFF}},    {&teac, {"TEAC", 1, 1001, 0xFF}},
        {&teac, {"TEAC", 2, 1001, 0xFF}},
    };
    for (const auto& [reader, c] : cases) {
        EXPECT_EQ(reader->SetReadSpeed(c.factor), c.status) << c.family << " factor " << c.factor;
        EXPECT_EQ(SpeedCode(*rig.unit), c.code) << c.family << " factor " << c.factor;
    }
    // NEC drives cannot set a speed; changers leave theirs alone without a command.
    drives::CNecReader nec(*rig.unit);
    EXPECT_EQ(nec.SetReadSpeed(2), drives::reader_status::kSpeedNotSupported);
    drives::CChangerReader changer(*rig.unit);
    // Taking the command count before the call lets the check after it show that the changer
    // reader's SetReadSpeed sent nothing while still returning 0.
    const std::size_t sent = rig.transport->cdbs_.size();
    EXPECT_EQ(changer.SetReadSpeed(4), 0);
    EXPECT_EQ(rig.transport->cdbs_.size(), sent);
}

TEST(Scsi2Reader, NecReadsAudioWithTheTenByteCommand) {
    ScratchDir dir;
    auto rig = OpenRig(LegacyProfile(), TwoSessionDisc(dir));
    drives::CNecReader reader(*rig.unit);
    // A hand-built entry with only a number and a type is enough for PrepareTrackRead here. No
    // table of contents is read first.
    drives::CTrackEntry audio;
    audio.track_number = 2;
    audio.track_type = tt::kAudio;
    ASSERT_EQ(reader.PrepareTrackRead(audio), 0);
    std::vector<std::uint8_t> buffer(2 * 2352);
    ASSERT_EQ(reader.ReadSectors(buffer.data(), 2, 1300), 0);
    // The 10-byte audio read (0xD4) holds the LBA in bytes 2-5 (0x00000514 = 1300) and the count
    // in bytes 7-8 (2).
    EXPECT_EQ(rig.transport->cdbs_.back(), (std::vector<std::uint8_t>{0xD4, 0, 0, 0, 0x05, 0x14, 0, 0, 2, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 2352), AudioPattern(1300));
    // Audio asked of a data track fails after its retries.
    EXPECT_NE(reader.ReadSectors(buffer.data(), 1, 10), 0);
    // The count holds exactly the good read plus one command per attempt of the failing read, so
    // an extra command anywhere in this path or a change to kAudioAttempts breaks it.
    EXPECT_EQ(rig.transport->cdbs_.size(), 1u + drives::CScsi2Reader::kAudioAttempts);
}

TEST(ToshibaReader, VendorDiscInformationEjectAndAudioThroughRead10) {
    ScratchDir dir;
    auto rig = OpenRig(LegacyProfile(), TwoSessionDisc(dir));
    drives::CToshibaReader reader(*rig.unit);
    int first = 0, last = 0;
    ASSERT_EQ(reader.FirstAndLastTrack(first, last), 0);
    // The first and last track come from the vendor disc-information command (0xC7), not from READ
    // TOC.
    EXPECT_EQ(rig.transport->cdbs_.back()[0], 0xC7);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    std::int32_t start = -1;
    ASSERT_EQ(reader.StartOfLastSession(start), 0);
    EXPECT_EQ(start, 12900);

    drives::CTrackEntry audio;
    audio.track_number = 2;
    audio.track_type = tt::kAudio;
    ASSERT_EQ(reader.PrepareTrackRead(audio), 0);
    // Preparing an audio track sets a 2352-byte block length, which lets the plain READ(10) (0x28)
    // below return whole audio sectors.
    EXPECT_EQ(rig.unit->CurrentBlockBytes(), 2352);
    std::vector<std::uint8_t> buffer(2352);
    ASSERT_EQ(reader.ReadSectors(buffer.data(), 1, 1250), 0);
    EXPECT_EQ(rig.transport->cdbs_.back()[0], 0x28);
    EXPECT_EQ(buffer, AudioPattern(1250));

    ASSERT_EQ(reader.SetReadSpeed(1), 0);
    // Page 0x20 is read back with DBD set, so data[4 + 2] is the page's byte 2, whose bit 0
    // setting factor 1 leaves clear.
    const Answer page = Send(*rig.unit, {0x1A, 0x08, 0x20, 0, 7, 0}, 7);
    EXPECT_EQ(page.data[4 + 2] & 0x01, 0);

    ASSERT_EQ(reader.LoadOrEject(false), 0);
    // Ejecting sends the vendor 10-byte command 0xC4 with every other byte zero, after which the
    // virtual drive holds no disc. Loading below uses the standard START STOP UNIT (0x1B).
    EXPECT_EQ(rig.transport->cdbs_.back(), (std::vector<std::uint8_t>{0xC4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(rig.Media().HasDisc());
    ASSERT_EQ(reader.LoadOrEject(true), 0);
    EXPECT_EQ(rig.transport->cdbs_.back()[0], 0x1B);
}

TEST(ToshibaReader, SingleSessionDiscStartsAtZero) {
    ScratchDir dir;
    const fs::path file = dir / "one.vdisc";
    // One session of format 0 holding a single Mode 1 track, so StartOfLastSession has no later
    // session to find and reports 0.
    MakePressedDisc(file, {{0, 900}}, {{1, TrackMode::kMode1, false, 0, 900, 0, 0}});
    auto rig = OpenRig(LegacyProfile(), file);
    drives::CToshibaReader reader(*rig.unit);
    std::int32_t start = -1;
    ASSERT_EQ(reader.StartOfLastSession(start), 0);
    EXPECT_EQ(start, 0);
}

TEST(VendorRecorderReaders, UnitReadyByCapacityAndVendorLoad) {
    ScratchDir dir;
    const fs::path disc = TwoSessionDisc(dir);
    auto rig = OpenRig(LegacyProfile());
    drives::CCapacityReadyReader reader(*rig.unit);
    int sleeps = 0;
    // The sleeper counts waits instead of sleeping. With no disc, TestUnitReady(2) waits three
    // times before giving kNotReady.
    reader.SetSleeper([&](std::chrono::milliseconds) { ++sleeps; });
    EXPECT_EQ(reader.TestUnitReady(2), drives::drive_status::kNotReady);
    EXPECT_EQ(sleeps, 3);
    // Readiness is probed with READ CAPACITY (0x25) ending in control byte 0x80, not with TEST
    // UNIT READY.
    EXPECT_EQ(rig.transport->cdbs_.back(), (std::vector<std::uint8_t>{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}));
    ASSERT_TRUE(rig.Media().InsertDisc(disc, false).ok());
    EXPECT_EQ(reader.TestUnitReady(0), 0);

    drives::CVendorRecorderReader philips(*rig.unit, true);
    ASSERT_EQ(philips.LoadOrEject(false), 0);
    // Built with true, the reader ejects through the vendor command 0xE7 with byte 8 set to 1, and
    // the disc leaves the virtual drive.
    EXPECT_EQ(rig.transport->cdbs_.back(), (std::vector<std::uint8_t>{0xE7, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_FALSE(rig.Media().HasDisc());
    drives::CVendorRecorderReader ricoh(*rig.unit, false);
    ASSERT_EQ(ricoh.LoadOrEject(true), 0);
    // Built with false, it loads through START STOP UNIT (0x1B) with byte 4 = 0x03, which sets
    // both the LoEj and Start bits.
    EXPECT_EQ(rig.transport->cdbs_.back(), (std::vector<std::uint8_t>{0x1B, 0, 0, 0, 0x03, 0}));
}

TEST(ReaderRegistry, EveryReaderClassHasACreator) {
    // Registration runs before the lookups, so each listed class number is checked against a
    // filled registry. Only the listed numbers are asserted.
    drives::RegisterReaderFamilies();
    for (const int c : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000, 1001, 1002, 1004, 1005, 1006, 1008, 1009, 1010, 1011, 1012,
                        1013, 1014, 1015, 1016, 1017, 1018, 1019, 2001, 2003, 2004, 2005, 2006, 2007, 2008, 5002})
        EXPECT_TRUE(drives::HasCreator(drives::DriveObjectRole::kReader, c)) << c;
}

}  // namespace
}  // namespace vantrel::testing
